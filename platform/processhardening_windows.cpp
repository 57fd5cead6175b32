#include "processhardening.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdio>
#include <vector>

#if !defined(VELTRIN_ALLOW_DEBUGGING)
namespace {

void report(const char *programName, const char *what)
{
    std::fprintf(stderr, "%s: warning: %s (Windows error %lu); going on without it\n", programName, what,
                 GetLastError());
}

// The user this process runs as, read from its token.
bool currentUser(std::vector<unsigned char> &tokenUser)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    tokenUser.resize(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, tokenUser.data(), size, &size);
    CloseHandle(token);
    return ok;
}

} // namespace
#endif

void hardenProcess(const char *programName)
{
#if defined(VELTRIN_ALLOW_DEBUGGING)
    (void)programName;
#else
    // By default every process of the same user may open this one with full
    // access: read and write its memory, inject a thread, debug it. The
    // protected access list below replaces that. The user keeps only what
    // the desktop needs (see it run, wait for it, end it); nothing else is
    // granted, so memory reads, writes, thread creation and handle
    // duplication are refused. The owner's implicit right to rewrite the
    // list is narrowed to reading it through the "owner rights" entry.
    std::vector<unsigned char> tokenUser;
    if (!currentUser(tokenUser)) {
        report(programName, "cannot find the process's user to keep others out of its memory");
        return;
    }
    PSID user = reinterpret_cast<TOKEN_USER *>(tokenUser.data())->User.Sid;

    SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
    PSID ownerRights = nullptr;
    if (!AllocateAndInitializeSid(&creatorAuthority, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0, 0, 0, 0,
                                  &ownerRights)) {
        report(programName, "cannot describe the owner's rights to keep others out of its memory");
        return;
    }

    const DWORD userRights = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;
    const DWORD ownerRightsRights = READ_CONTROL;
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(user)
                          + GetLengthSid(ownerRights);
    std::vector<unsigned char> aclBuffer(aclSize);
    ACL *acl = reinterpret_cast<ACL *>(aclBuffer.data());
    const bool built = InitializeAcl(acl, aclSize, ACL_REVISION)
                       && AddAccessAllowedAce(acl, ACL_REVISION, userRights, user)
                       && AddAccessAllowedAce(acl, ACL_REVISION, ownerRightsRights, ownerRights);
    if (!built) {
        report(programName, "cannot build the access list that keeps others out of its memory");
    } else {
        const DWORD result = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, acl, nullptr);
        if (result != ERROR_SUCCESS) {
            SetLastError(result);
            report(programName, "cannot keep other processes out of this one's memory");
        }
    }
    FreeSid(ownerRights);
#endif
}
