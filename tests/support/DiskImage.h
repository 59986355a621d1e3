#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// A file system in an image file, on a loop device, mounted where the test
// says: what a crash may bring along, as a stick that comes back under
// another mount point, or a reboot that gives the disk another device number.
// It takes a superuser who may mount, and the file system's mkfs; Ready() is
// false where either is missing. The kind is ext4, or what
// SUITE_TEST_DISK_KIND names (xfs, btrfs), to try others by hand.
class TDiskImage {
public:
    explicit TDiskImage(const std::filesystem::path& folder)
        : FImage((folder / "disk.img").string()), FMountPoints{(folder / "mnt-1").string(), (folder / "mnt-2").string()} {
        if (const char* kind = std::getenv("SUITE_TEST_DISK_KIND"); kind && *kind)
            FKind = kind;
        for (const std::string& point : FMountPoints)
            std::filesystem::create_directory(point);
        FReady = geteuid() == 0 && MakeFileSystem() && Attach() && Mount();
    }
    // A block-for-block copy of the other's file system as it is now (a
    // stick imaged for a backup), mounted beside it in folder: its files have
    // the same numbers and birth times as the other's.
    TDiskImage(const std::filesystem::path& folder, const TDiskImage& original)
        : FKind(original.FKind),
          FImage((folder / "copy.img").string()),
          FMountPoints{(folder / "mnt-copy").string(), (folder / "mnt-copy-2").string()} {
        for (const std::string& point : FMountPoints)
            std::filesystem::create_directory(point);
        FIsCopy = true;
        FReady = original.Ready() && original.CopyImageTo(FImage) && Attach() && Mount();
    }
    ~TDiskImage() {
        Unmount();
        Detach(FLoop);
    }
    TDiskImage(const TDiskImage&) = delete;
    TDiskImage& operator=(const TDiskImage&) = delete;

    bool Ready() const { return FReady; }
    // Where the file system is mounted now.
    const std::string& Root() const { return FMountPoints[FMounted]; }

    // Mounted again from the same device at the other mount point.
    bool MountElsewhere() {
        if (!Unmount())
            return false;
        FMounted = 1 - FMounted;
        return Mount();
    }
    // Mounted again at the same place from another loop device: the device
    // number changes, as after a reboot that found the disks in another order.
    bool Renumber() {
        if (!Unmount())
            return false;
        const int previous = FLoop;
        const bool attached = Attach();  // while the previous device still holds its number
        Detach(previous);
        return attached && Mount();
    }

private:
    // The image as the file system has it now, its holes kept.
    bool CopyImageTo(const std::string& copy) const {
        const int root = open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = root >= 0 && syncfs(root) == 0;
        if (root >= 0)
            close(root);
        const int from = open(FImage.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        struct stat st {};
        bool copied = synced && from >= 0 && to >= 0 && fstat(from, &st) == 0 && ftruncate(to, st.st_size) == 0;
        for (off_t data = 0; copied && (data = lseek(from, data, SEEK_DATA)) >= 0;) {
            const off_t hole = lseek(from, data, SEEK_HOLE);
            for (off_t in = data, out = data; copied && in < hole;)
                copied = copy_file_range(from, &in, to, &out, static_cast<size_t>(hole - in), 0) > 0;
            data = hole;
        }
        for (const int handle : {from, to})
            if (handle >= 0)
                close(handle);
        return copied;
    }

    bool MakeFileSystem() {
        if (truncate(FImage.c_str(), 0) != 0 && errno != ENOENT)
            return false;
        const int image = open(FImage.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // Sparse, and large enough for every kind's smallest file system.
        const bool sized = image >= 0 && ftruncate(image, off_t(512) << 20) == 0;
        if (image >= 0)
            close(image);
        if (!sized)
            return false;
        const std::string program = "mkfs." + FKind;
        const pid_t child = fork();
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 0);
            execlp(program.c_str(), program.c_str(), FKind == "ext4" ? "-qF" : "-f", FImage.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A free loop device, given the image; its node is made where the
    // system has not made it (a container's /dev).
    bool Attach() {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0)
            return false;
        bool attached = false;
        for (int attempt = 0; attempt < 16 && !attached; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const std::string node = "/dev/loop" + std::to_string(number);
            mknod(node.c_str(), S_IFBLK | 0660, makedev(7, static_cast<unsigned>(number)));
            const int device = open(node.c_str(), O_RDWR | O_CLOEXEC);
            const int image = open(FImage.c_str(), O_RDWR | O_CLOEXEC);
            // Another test may take the same free device in the same moment.
            attached = device >= 0 && image >= 0 && ioctl(device, LOOP_SET_FD, image) == 0;
            if (attached)
                FLoop = number;
            for (const int handle : {device, image})
                if (handle >= 0)
                    close(handle);
        }
        close(control);
        return attached;
    }

    static void Detach(int number) {
        if (number < 0)
            return;
        const int device = open(("/dev/loop" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0)
            return;
        ioctl(device, LOOP_CLR_FD, 0);
        close(device);
    }

    bool Mount() {
        const std::string node = "/dev/loop" + std::to_string(FLoop);
        // XFS mounts a copy beside its original only when told to.
        const char* options = FKind == "xfs" && FIsCopy ? "nouuid" : nullptr;
        if (mount(node.c_str(), Root().c_str(), FKind.c_str(), 0, options) != 0)
            return false;
        FIsMounted = true;
        return chmod(Root().c_str(), 0755) == 0;
    }

    bool Unmount() {
        if (!FIsMounted)
            return true;
        FIsMounted = umount2(Root().c_str(), 0) != 0;
        return !FIsMounted;
    }

    std::string FKind = "ext4";
    std::string FImage;
    std::string FMountPoints[2];
    int FMounted = 0;
    int FLoop = -1;
    bool FIsMounted = false;
    bool FIsCopy = false;  // of another image, mounted beside it
    bool FReady = false;
};

}  // namespace testsupport
