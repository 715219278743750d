// A settings file whose reads never return: a FUSE file system of the
// test's own (the kernel's protocol spoken directly on /dev/fuse, no
// library) that answers every call but a read, as a hung network file
// system does. Needs root and /dev/fuse; Available() says whether it
// mounted. A read that reached it cannot be interrupted, even by SIGKILL,
// until the file system goes away: Abort() ends the connection, and every
// waiting read fails.
#ifndef PINGBASE_TEST_HUNG_FILE_H
#define PINGBASE_TEST_HUNG_FILE_H

#include <atomic>
#include <string>
#include <thread>

class HungFile {
public:
    HungFile();
    ~HungFile();
    HungFile(const HungFile&) = delete;
    HungFile& operator=(const HungFile&) = delete;
    bool Available() const { return mounted_; }
    std::string Why() const { return why_; }     // when not available
    std::string Path() const { return folder_ + "/Quendorix.ini"; }
    void Abort();

private:
    void Serve();
    std::string folder_;
    std::string why_;
    int fd_ = -1;
    bool mounted_ = false;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

#endif
