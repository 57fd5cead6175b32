"""The Chromium extension ID the host manifests allow is the one Chromium
derives from the public key in the extension's manifest: the first 128 bits
of the key's SHA-256, each hex digit written as a letter from a to p."""
import base64
import hashlib
import json
import sys

manifest_path, expected = sys.argv[1], sys.argv[2]
with open(manifest_path, encoding="utf-8") as manifest_file:
    manifest = json.load(manifest_file)
digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
derived = "".join(chr(ord("a") + int(digit, 16)) for digit in digest)
if derived != expected:
    sys.exit(f"the key gives the extension ID {derived}, the host manifests allow {expected}")
for permission in ("host_permissions", "externally_connectable", "web_accessible_resources", "content_scripts"):
    if permission in manifest:
        sys.exit(f"the extension's manifest asks for {permission}")
print(f"extension ID {derived}")
