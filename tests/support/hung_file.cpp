#include "hung_file.h"

#include <linux/fuse.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint64_t kRoot = 1;
const uint64_t kFile = 2;

void Attributes(uint64_t node, fuse_attr* attr)
{
    std::memset(attr, 0, sizeof *attr);
    attr->ino = node;
    attr->mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attr->nlink = node == kRoot ? 2 : 1;
    attr->size = node == kRoot ? 0 : 4096;
    attr->blksize = 4096;
}

void Reply(int fd, uint64_t unique, int error, const void* body = nullptr, size_t size = 0)
{
    char buffer[sizeof(fuse_out_header) + 256];
    fuse_out_header header{};
    header.len = static_cast<uint32_t>(sizeof header + size);
    header.error = error;
    header.unique = unique;
    std::memcpy(buffer, &header, sizeof header);
    if (size > 0)
        std::memcpy(buffer + sizeof header, body, size);
    (void)!write(fd, buffer, header.len);
}

} // namespace

HungFile::HungFile()
{
    char folder[] = "/tmp/pingbase-hung-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        why_ = "no temporary folder";
        return;
    }
    folder_ = folder;
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("pingbase-hung", folder_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mount: ") + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return;
    }
    mounted_ = true;
    server_ = std::thread([this] { Serve(); });
}

void HungFile::Serve()
{
    static char buffer[FUSE_MIN_READ_BUFFER + 65536];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) {
            if (n < 0 && errno == ENODEV)
                break;   // unmounted
            continue;
        }
        const fuse_in_header* in = reinterpret_cast<const fuse_in_header*>(buffer);
        const char* body = buffer + sizeof *in;
        switch (in->opcode) {
        case FUSE_INIT: {
            const fuse_init_in* init = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = init->max_readahead;
            out.max_write = 4096;
            Reply(fd_, in->unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP:
            if (in->nodeid == kRoot && std::strcmp(body, "Quendorix.ini") == 0) {
                fuse_entry_out out{};
                out.nodeid = kFile;
                Attributes(kFile, &out.attr);
                Reply(fd_, in->unique, 0, &out, sizeof out);
            } else {
                Reply(fd_, in->unique, -ENOENT);
            }
            break;
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            Attributes(in->nodeid, &out.attr);
            Reply(fd_, in->unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            out.fh = 1;
            out.open_flags = FOPEN_DIRECT_IO;   // every read comes here, none from a cache
            Reply(fd_, in->unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ:
            break;   // never answered: the hung file system
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            break;   // these take no answer
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
        case FUSE_DESTROY:
            Reply(fd_, in->unique, 0);
            break;
        default:
            Reply(fd_, in->unique, -ENOSYS);
        }
    }
    // The last reference to the device ends the connection: every read
    // still waiting fails.
    close(fd_);
    fd_ = -1;
}

void HungFile::Abort()
{
    if (!mounted_)
        return;
    stop_ = true;
    if (server_.joinable())
        server_.join();
    umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
}

HungFile::~HungFile()
{
    Abort();
    if (fd_ >= 0)
        close(fd_);
    if (!folder_.empty())
        rmdir(folder_.c_str());
}
