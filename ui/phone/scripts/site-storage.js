// The page's local storage, which the browser may refuse: reading localStorage throws where
// the site's storage is blocked, and a write throws when the quota is full or, in some
// private windows, always. A refused read is no value and a refused write keeps nothing, so
// the page still runs on what its address holds; only a reload forgets it.

export function siteStorage() {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

export function readStored(storage, name) {
  try {
    return storage?.getItem(name) || '';
  } catch {
    return '';
  }
}

export function keepStored(storage, name, value) {
  try {
    storage?.setItem(name, value);
  } catch {
    // The value still serves this page; the comment above says what is lost.
  }
}
