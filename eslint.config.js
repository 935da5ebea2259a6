// ESLint for the page: the desktop page's and the phone's ES modules, and the bridge the
// shell installs, which is a classic script. The recommended rules, plus a few that catch
// real faults rather than matters of taste; the layout is Prettier's job.
import js from '@eslint/js';
import globals from 'globals';

const faults = {
  'array-callback-return': 'error',
  eqeqeq: ['error', 'smart'],
  'no-constructor-return': 'error',
  'no-promise-executor-return': 'error',
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-unreachable-loop': 'error',
  'no-useless-assignment': 'error',
};

export default [
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },
  {
    files: ['ui/desktop/scripts/**/*.js', 'ui/phone/scripts/**/*.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
    rules: { ...js.configs.recommended.rules, ...faults },
  },
  {
    files: ['ui/shell/bridge.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'script', globals: globals.browser },
    rules: { ...js.configs.recommended.rules, ...faults, strict: ['error', 'global'] },
  },
];
