#pragma once

// Update-check settings taken from the environment, read by the test host only, never by
// the app, so nothing outside a test can redirect the check or widen what it trusts.
//
//   MIRROWVALE_UPDATE_MANIFEST_URL   the manifest's https address
//   MIRROWVALE_DOWNLOAD_PAGE_URL     the default download page
//   MIRROWVALE_VENDOR_SITE_PREFIX    the prefix a manifest's download page must start with
//   MIRROWVALE_TEST_CA_FILE          a PEM file of one more trusted authority (a stand-in's)

#include "online/online_settings.h"

namespace mirrowvale::online {

// `defaults` with every variable that is set laid over it; the rest stays as given.
OnlineSettings online_settings_from_environment(OnlineSettings defaults);

} // namespace mirrowvale::online
