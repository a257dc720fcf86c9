#include "modules/standard/SvgHelperSandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <vector>

namespace vandaro::standard {

namespace {

bool Limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit r{soft, hard};
    return setrlimit(resource, &r) == 0;
}

// Landlock: from here on the helper may read files and folders only below these paths (the
// fonts, fontconfig's set-up and cache, the libraries and their loader modules) and change
// nothing anywhere. A kernel without Landlock leaves it out.
void HoldFileSystem() {
    const int abi =
        int(syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    if (abi < 1) return;
    constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    uint64_t handled = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | kRead |
                       LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                       LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                       LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                       LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                       LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = handled;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return;
    static const struct {
        const char* path;
        uint64_t access;
    } readable[] = {
        {"/usr", kRead},
        {"/etc/fonts", kRead},
        {"/var/cache/fontconfig", kRead},
        {"/etc/ld.so.cache", LANDLOCK_ACCESS_FS_READ_FILE},
    };
    for (const auto& r : readable) {
        const int fd = open(r.path, O_PATH | O_CLOEXEC);
        if (fd < 0) continue;
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = r.access;
        beneath.parent_fd = fd;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        close(fd);
    }
    syscall(SYS_landlock_restrict_self, ruleset, 0);
    close(ruleset);
}

#if defined(__x86_64__)
// A seccomp filter: system calls that a drawing never needs fail with EPERM (sockets, new
// processes and programs, signals to other processes, tracing, changes to the file system and
// to namespaces); threads may still be made. clone3 answers ENOSYS, so the C library makes its
// threads with clone, whose flags the filter can read.
class Filter {
public:
    void Deny(long nr, int error = EPERM) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1));
        code_.push_back(Return(SECCOMP_RET_ERRNO | uint32_t(error)));
    }
    // Fails the call with `error` when argument `arg` has any of `bits` set.
    void DenyWhenSet(long nr, int arg, uint32_t bits, int error) {
        Test(nr, arg, BPF_JSET, bits, false, error);
    }
    // Fails the call unless argument `arg` has one of `bits` set.
    void DenyUnlessSet(long nr, int arg, uint32_t bits, int error) {
        Test(nr, arg, BPF_JSET, bits, true, error);
    }
    // Fails the call unless argument `arg` equals `value`.
    void DenyUnlessEqual(long nr, int arg, uint32_t value, int error) {
        Test(nr, arg, BPF_JEQ, value, true, error);
    }
    bool Install() {
        std::vector<sock_filter> program{
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            Return(SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            // The x32 numbers alias the same calls under other numbers.
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
            Return(SECCOMP_RET_KILL_PROCESS),
        };
        program.insert(program.end(), code_.begin(), code_.end());
        program.push_back(Return(SECCOMP_RET_ALLOW));
        sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
        return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
    }

private:
    // For call `nr`: allowed when the test of argument `arg` against `k` (BPF_JSET or BPF_JEQ)
    // comes out `allowWhen`, else failed with `error`.
    void Test(long nr, int arg, uint16_t test, uint32_t k, bool allowWhen, int error) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 4));
        code_.push_back(LoadArgument(arg));
        const uint8_t whenTrue = allowWhen ? 0 : 1,
                      whenFalse = allowWhen ? 1 : 0;  // 0 allows, 1 fails
        code_.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, k, whenTrue, whenFalse));
        code_.push_back(Return(SECCOMP_RET_ALLOW));
        code_.push_back(Return(SECCOMP_RET_ERRNO | uint32_t(error)));
    }
    static sock_filter Return(uint32_t what) { return BPF_STMT(BPF_RET | BPF_K, what); }
    // The low 32 bits of an argument (flags and process ids fit in them).
    static sock_filter LoadArgument(int arg) {
        return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                        uint32_t(offsetof(seccomp_data, args) + 8 * size_t(arg)));
    }
    std::vector<sock_filter> code_;
};

bool FilterSystemCalls() {
    Filter f;
    for (long nr : {SYS_socket,
                    SYS_socketpair,
                    SYS_connect,
                    SYS_bind,
                    SYS_listen,
                    SYS_accept,
                    SYS_accept4,
                    SYS_execve,
                    SYS_execveat,
                    SYS_fork,
                    SYS_vfork,
                    SYS_ptrace,
                    SYS_kill,
                    SYS_tkill,
                    SYS_process_vm_readv,
                    SYS_process_vm_writev,
                    SYS_mount,
                    SYS_umount2,
                    SYS_pivot_root,
                    SYS_chroot,
                    SYS_unshare,
                    SYS_setns,
                    SYS_keyctl,
                    SYS_add_key,
                    SYS_request_key,
                    SYS_bpf,
                    SYS_perf_event_open,
                    SYS_io_uring_setup,
                    SYS_userfaultfd,
                    SYS_unlink,
                    SYS_unlinkat,
                    SYS_rename,
                    SYS_renameat,
                    SYS_renameat2,
                    SYS_mkdir,
                    SYS_mkdirat,
                    SYS_rmdir,
                    SYS_link,
                    SYS_linkat,
                    SYS_symlink,
                    SYS_symlinkat,
                    SYS_chmod,
                    SYS_fchmod,
                    SYS_fchmodat,
                    SYS_chown,
                    SYS_fchown,
                    SYS_fchownat,
                    SYS_lchown,
                    SYS_truncate,
                    SYS_mknod,
                    SYS_mknodat,
                    SYS_creat,
                    SYS_init_module,
                    SYS_finit_module,
                    SYS_delete_module,
                    SYS_kexec_load,
                    SYS_reboot,
                    SYS_swapon,
                    SYS_swapoff,
                    SYS_acct,
                    SYS_settimeofday,
                    SYS_clock_settime,
                    SYS_sethostname,
                    SYS_setdomainname,
                    SYS_setrlimit,
                    SYS_prlimit64})
        f.Deny(nr);
    f.Deny(SYS_clone3, ENOSYS);
    f.Deny(SYS_openat2, ENOSYS);
    f.DenyUnlessSet(SYS_clone, 0, CLONE_THREAD, EPERM);
    constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    f.DenyWhenSet(SYS_open, 1, kWriting, EACCES);
    f.DenyWhenSet(SYS_openat, 2, kWriting, EACCES);
    // Signals only to this process's own threads (abort raises its signal this way).
    f.DenyUnlessEqual(SYS_tgkill, 0, uint32_t(getpid()), EPERM);
    return f.Install();
}
#else
bool FilterSystemCalls() { return true; }
#endif

}  // namespace

void CloseUnhandedDescriptors() {
    if (close_range(kSvgFirstFreeFd, ~0u, 0) == 0) return;
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = kSvgFirstFreeFd; fd < (max > 0 && max < INT_MAX ? max : 65536); ++fd)
        close(int(fd));
}

bool EnterSvgSandbox(const SvgRequest& request) {
    // Killed with the thread that started it, should that end first.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // Processor time: SIGXCPU at the limit (its default action ends the process), SIGKILL a
    // second later.
    if (!Limit(RLIMIT_AS, request.memoryBytes, request.memoryBytes) ||
        !Limit(RLIMIT_CPU, request.cpuSeconds, request.cpuSeconds + 1) ||
        !Limit(RLIMIT_FSIZE, 0, 0) || !Limit(RLIMIT_CORE, 0, 0) || !Limit(RLIMIT_NOFILE, 256, 256))
        return false;
    signal(SIGXCPU, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (chdir("/") != 0) return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    HoldFileSystem();
    return FilterSystemCalls();
}

}  // namespace vandaro::standard
