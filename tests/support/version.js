// The application's version, read from where it is written: the project line of the top
// CMakeLists.txt. Tests compare what the page and the programs show against it.
import fs from 'node:fs';

const cmake = fs.readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
const match = /^project\(\s*\S+\s+VERSION\s+(\d+\.\d+\.\d+)/m.exec(cmake);
if (!match) throw new Error('CMakeLists.txt names no project version');

export const MIRROWVALE_VERSION = match[1];
