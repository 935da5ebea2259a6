// The page's state, one object every view reads and the handlers change. The page keeps
// no copy of the library beyond the last snapshot: every change goes to the desktop and
// the snapshot is loaded again.

export const PAGES = [
  ['library', 'Library'],
  ['chat', 'Chat'],
  ['personas', 'Personas'],
  ['scenarios', 'Scenarios'],
  ['lorebooks', 'Lorebooks'],
  ['profile', 'Profile'],
];

export const state = {};

// The two redraws every view ends with, provided by the start-up module above the views,
// so that no view imports the module that imports it.
export const redraw = {
  render() {},
  async reload() {},
};

export function resetPageState({ pairingKey = '', deviceId = '' } = {}) {
  Object.assign(state, {
    pairingKey,
    deviceId,
    data: null,
    page: 'library',
    selectedCharacter: 0,
    selectedChat: '',
    searchText: '',
    // What a user would expect of "Sort: Favorites": favourites first, then by name.
    librarySort: 'name',
    // The story sidebar stays as the user left it when a change redraws the chat.
    storyDrawerOpen: false,
    storySidebarCollapsed: false,
  });
}

resetPageState();

// The snapshot's lists, empty before the first load or when a list is not one.
export function libraryList(key) {
  const value = state.data?.[key];
  return Array.isArray(value) ? value : [];
}

export function byId(id) {
  return document.getElementById(id);
}
