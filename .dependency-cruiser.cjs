// The page's module layers, checked by `make test` (scripts/test.sh): each folder imports
// only from the folders below it, and no import chain comes back to where it started.
//
//   boot/      the entry module and the start-up
//   online/    the pages of the online services (and, to come, studio/ and remote/)
//   editors/   the library pages and editors, one folder per record kind (characters/,
//              personas/, scenarios/, lorebooks/, profile/) over what they share (common/)
//   chat/      the chat page and its prompt pipeline
//   library/   the library's records, catalogs, limits and save queue
//   shell/     the bridge helpers, escaping and Markdown, rail, intro, Terms window
const LAYERS = ['shell', 'library', 'chat', 'editors', 'online|studio|remote', 'boot'];
const folder = (names) => `^ui/desktop/scripts/(${names})/`;

const upwardImports = LAYERS.slice(0, -1).map((layer, index) => ({
  name: `no-upward-import-from-${layer.split('|')[0]}`,
  comment: `${layer} sits below ${LAYERS.slice(index + 1).join(', ')} and must not import from them`,
  severity: 'error',
  from: { path: folder(layer) },
  to: { path: folder(LAYERS.slice(index + 1).join('|')) },
}));

module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      comment: 'an import cycle: the modules would no longer form layers',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    {
      name: 'no-unresolvable',
      comment: 'an import of a file that does not exist',
      severity: 'error',
      from: {},
      to: { couldNotResolve: true },
    },
    ...upwardImports,
    {
      name: 'no-import-between-record-folders',
      comment: 'a record folder of editors/ imports only its own modules, common/ and the layers below, never another record folder; common/ imports only itself and the layers below',
      severity: 'error',
      from: { path: '^ui/desktop/scripts/editors/([^/]+)/' },
      to: {
        path: '^ui/desktop/scripts/editors/',
        pathNot: ['^ui/desktop/scripts/editors/$1/', '^ui/desktop/scripts/editors/common/'],
      },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    moduleSystems: ['es6'],
  },
};
