#!/usr/bin/env bash
# Builds every release artifact of the checked-out commit into dist/ and lists
# their SHA-256 sums in dist/SHA256SUMS:
#   veltrin_VERSION_ARCH.deb               scripts/package.sh
#   veltrin-VERSION-windows-x86_64.zip     scripts/windows.sh --arch x86_64
#   veltrin-VERSION-windows-i686.zip       scripts/windows.sh --arch i686
#   veltrin-VERSION.tar.gz                 the source, from git archive
# Every artifact is a function of the commit alone, so anyone who runs this on
# the same commit gets the same sums. Run in an unpacked source tarball (no
# git repository), it rebuilds the other three from it.
source "$(dirname "$0")/common.sh"

[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }

prepare_reproducible_build
from_git=false
if [ -e .git ]; then
    from_git=true
    ensure_packages git
    # The binaries come from the working tree and the source tarball from the
    # commit: they only belong together when the two are the same.
    # Ignored files count too: only the build and dist folders may differ,
    # and every artifact is built in an emptied folder of its own.
    changes=$(git status --porcelain --ignored=matching --untracked-files=all |
                grep -v -x -E '!! (build|dist)/' || true)
    if [ -n "$changes" ]; then
        printf '%s\n' "$changes" >&2
        echo "$0: the working tree differs from the commit (above); commit, stash or remove first" >&2
        exit 1
    fi
fi

version=$(project_version)
dist_dir=$project_dir/dist
rm -rf "$dist_dir"
mkdir -p "$dist_dir"

scripts/package.sh
cp build/package/veltrin_"$version"_*.deb "$dist_dir/"
scripts/windows.sh --arch x86_64
scripts/windows.sh --arch i686

if $from_git; then
    # The file times are the commit's; the modes, line ends and gzip header
    # are pinned against the user's git configuration and gzip's defaults.
    git -c tar.umask=0022 -c core.autocrlf=false -c core.eol=lf \
        archive --format=tar --prefix="veltrin-$version/" HEAD | gzip -9n > "$dist_dir/veltrin-$version.tar.gz"
fi

(cd "$dist_dir" && LC_ALL=C find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum > SHA256SUMS)
echo "Release $version in $dist_dir:"
cat "$dist_dir/SHA256SUMS"
