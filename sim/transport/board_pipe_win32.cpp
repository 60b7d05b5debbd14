#include "sim/transport/board_pipe.h"

#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {
namespace {

constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr DWORD kQueueBytes = 64 * 1024;

std::string lastErrorText(const char *what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

// The access list that admits this process's user and nobody else.
class OwnerOnly {
public:
    bool build(std::string &error) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            error = lastErrorText("cannot read this process's user");
            return false;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool known = size && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        CloseHandle(token);
        if (!known) {
            error = lastErrorText("cannot read this process's user");
            return false;
        }
        PSID sid = reinterpret_cast<TOKEN_USER *>(user_.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
            error = lastErrorText("cannot make the pipe's access list");
            return false;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        return true;
    }
    SECURITY_ATTRIBUTES *attributes() { return &attributes_; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace

std::string boardPipeName(const std::string &link) {
    if (!link.empty()) return _strnicmp(link.c_str(), kPipePrefix, sizeof kPipePrefix - 1) == 0 ? link : kPipePrefix + link;
    unsigned char random[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    std::string name = std::string(kPipePrefix) + "sim51-";
    for (unsigned char byte : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

HANDLE createBoardPipe(const std::string &name, std::string &error) {
    if (name.empty()) {
        error = "cannot draw a random pipe name";
        return INVALID_HANDLE_VALUE;
    }
    OwnerOnly access;
    if (!access.build(error)) return INVALID_HANDLE_VALUE;
    // One instance: the board has one serial port, and a second driver is refused as a
    // second opener of a COM port is.
    const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                         kQueueBytes, kQueueBytes, 0, access.attributes());
    if (pipe == INVALID_HANDLE_VALUE)
        error = GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY
                    ? "the pipe " + name + " is already taken"
                    : lastErrorText(("cannot make the pipe " + name).c_str());
    return pipe;
}

} // namespace sim
