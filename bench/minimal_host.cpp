// The yardstick for the browser round trip: a native-messaging host that
// answers the extension's fill request at once, as if the window had taken
// the focus and the user had filled it in no time. No toolkit, nothing of
// Veltrin's. bench/browser_roundtrip.sh starts browsers with it in
// Veltrin's place.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void send(const std::string &json)
{
    const std::uint32_t length = std::uint32_t(json.size());
    std::fwrite(&length, sizeof length, 1, stdout);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    std::uint32_t length = 0;
    if (std::fread(&length, sizeof length, 1, stdin) != 1 || length > 64 * 1024)
        return 1;
    std::string request(length, '\0');
    if (std::fread(&request[0], 1, length, stdin) != length)
        return 1;
    send(R"({"result":"waiting","focusTaken":true})");
    send(R"({"result":"filled","password":"minimal-host-answer"})");
    return 0;
}
