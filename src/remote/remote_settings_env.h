#pragma once

// Remote Access settings taken from the environment, for runs under test: the test host
// always, and the app only when WebDriver controls it. A normal start of the app never
// reads them, so nothing outside a test can move its server or shorten its waits.
//
//   MIRROWVALE_REMOTE_BIND              the address the server binds
//   MIRROWVALE_REMOTE_PORT              its port; 0 takes a free one, which the url names
//   MIRROWVALE_REMOTE_PAIRING_WAIT_MS   how long a pairing waits for the page's answer
//   MIRROWVALE_REMOTE_REQUEST_WAIT_MS   how long a chat turn or library change waits
//   MIRROWVALE_REMOTE_LAN_ADDRESS       the address the pairing link names; no LAN lookup runs

#include "remote/remote_server.h"

namespace mirrowvale::remote {

// `defaults` with every variable that is set laid over it; the rest stays as given.
RemoteSettings remote_settings_from_environment(RemoteSettings defaults);

} // namespace mirrowvale::remote
