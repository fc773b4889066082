// A file system of the tests' own, served by the FUSE passthrough that can be
// slow or fail directory reads (testfs.c), mounted for the life of the object.
#ifndef TESTS_SUPPORT_FUSE_MOUNT_H
#define TESTS_SUPPORT_FUSE_MOUNT_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class FuseMount {
  public:
    // Serves backing at mountpoint (an empty folder) with the server's options
    // (--fail-readdir ..., --delay-us N). Null, with why_not set, where this
    // machine cannot: no server was built, no /dev/fuse, not root, or the
    // mount did not appear.
    static std::unique_ptr<FuseMount> start(const std::string &backing,
                                            const std::string &mountpoint,
                                            const std::vector<std::string> &options,
                                            std::string &why_not);
    ~FuseMount();  // unmounts and waits for the server
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

  private:
    FuseMount(std::string mountpoint, pid_t server)
        : mountpoint_(std::move(mountpoint)), server_(server) {}
    std::string mountpoint_;
    pid_t server_;
};

}  // namespace testing_support

#endif
