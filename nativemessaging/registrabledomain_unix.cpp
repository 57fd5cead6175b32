#include "registrabledomain.h"

#include <libpsl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// libpsl and the two libraries it brings are loaded when a site name is
// first asked for: the window never asks, and linking them costs every start
// of it some 2 M instructions, most of what loading a plain Qt window's
// libraries costs besides.
struct PublicSuffixLibrary
{
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    decltype(&psl_registrable_domain) registrableDomain = nullptr;
};

template <typename Function>
void find(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

PublicSuffixLibrary loadPublicSuffixLibrary()
{
    PublicSuffixLibrary functions;
    void *library = dlopen(VELTRIN_PSL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
        find(library, "psl_latest", functions.latest);
        find(library, "psl_builtin", functions.builtin);
        find(library, "psl_registrable_domain", functions.registrableDomain);
    }
    if (functions.latest == nullptr || functions.builtin == nullptr || functions.registrableDomain == nullptr) {
        // As the dynamic linker would refuse to start the program without it.
        const char *problem = dlerror();
        std::fprintf(stderr, "veltrin: cannot load %s, which a page's site name needs: %s\n", VELTRIN_PSL_SONAME,
                     problem != nullptr ? problem : "a function is missing");
        std::_Exit(127);
    }
    return functions;
}

} // namespace

QString registrableDomainFromList(const QString &host)
{
    static const PublicSuffixLibrary psl = loadPublicSuffixLibrary();
    // The newer of libpsl's own list and the one Debian's publicsuffix
    // package keeps up to date, loaded once.
    static const psl_ctx_t *list = psl.latest(nullptr);
    const psl_ctx_t *used = list ? list : psl.builtin();
    const QByteArray name = host.toUtf8();
    const char *found = psl.registrableDomain(used, name.constData());
    return found ? QString::fromUtf8(found) : QString();
}
