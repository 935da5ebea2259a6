// The vendor's addresses, the one place they are written. The build reads the first three
// out of this file for the native update check too, so each stays on one line of this
// exact form; test runs point them at stand-ins on 127.0.0.1 without touching this file.

export const MIRROWVALE_UPDATE_MANIFEST_URL = 'https://downloads.mirrowvale.app/latest-version.json';
export const MIRROWVALE_DOWNLOAD_PAGE_URL = 'https://mirrowvale.app/#download';
export const MIRROWVALE_VENDOR_SITE_PREFIX = 'https://mirrowvale.app/';
export const MIRROWVALE_LIBRARY_API_BASE = 'https://library.mirrowvale.app';
