// A server that never speaks, for the tests of the connect's deadline.
#ifndef PINGBASE_TEST_SILENT_LISTENER_H
#define PINGBASE_TEST_SILENT_LISTENER_H

// A listening socket on 127.0.0.1 at a free port: the kernel completes the
// handshake, and nobody ever says a word. Closed by the destructor.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int Port() const { return port_; }   // 0 when it could not listen

private:
    int fd_ = -1;
    int port_ = 0;
};

#endif
