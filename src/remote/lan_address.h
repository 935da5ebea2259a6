#pragma once

// The address of this computer that a phone on the same network can reach: the one the
// system would send from towards the public internet.

#include <string>
#include <string_view>

namespace mirrowvale::remote {

// A public IPv4 address at port 80. The probe only connects a UDP socket to it, which
// sends nothing; the system merely picks the interface it would route through.
inline constexpr std::string_view kLanProbeAddress = "8.8.8.8";
inline constexpr int kLanProbePort = 80;

// Where no usable interface is found (no network, or only loopback), the link names the
// desktop itself.
inline constexpr std::string_view kLanFallbackAddress = "127.0.0.1";

// Never fails: any step that does not give an IPv4 address outside 127.0.0.0/8 leaves
// the fallback.
std::string find_lan_address(std::string_view probe_address = kLanProbeAddress,
                             int probe_port = kLanProbePort);

} // namespace mirrowvale::remote
