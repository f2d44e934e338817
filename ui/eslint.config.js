// Lint for the interface: typescript-eslint's recommended rules, the rules of
// hooks, and the import layers that ui/README.md describes.
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The shell's top: the modules that put the interface together.
const SHELL_TOP = ['App', 'MainLayout', 'RootView', 'TitleBar', 'features'];
const topOfShell = `shell/(${SHELL_TOP.join('|')})$`;

const layer = (message, ...regexes) => ({
  'no-restricted-imports': ['error', { patterns: regexes.map((regex) => ({ regex, message })) }],
});

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      // A leading underscore marks a parameter or binding kept on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      'react-hooks/exhaustive-deps': 'error',
      // Views keep their latest props in a ref for event handlers and sessions that
      // outlive a render (written during render), and the rule also flags callbacks
      // that merely close over a ref.
      'react-hooks/refs': 'off',
      // Dialogs reset their form in a (layout) effect when they open, before paint.
      'react-hooks/set-state-in-effect': 'off',
    },
  },
  {
    // Test views count their mounts and keep the last callback in module variables.
    files: ['**/*.test.{ts,tsx}'],
    rules: { 'react-hooks/globals': 'off' },
  },
  {
    files: ['src/shell/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', ...SHELL_TOP.map((name) => `src/shell/${name}.{ts,tsx}`)],
    rules: layer(
      "The shell's lower modules import nothing above them: no feature, no storage, no account, not the shell's top.",
      '^\\.\\./(terminal|keychain|forwarding|storage|account)/',
      `^\\./(${SHELL_TOP.join('|')})$`,
      '^\\./settings/',
    ),
  },
  {
    // The Google account sits between the shell's lower modules and storage: the Drive target takes its tokens.
    files: ['src/account/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer(
      'The account imports the shell\'s lower modules only.',
      '(^|/)(terminal|keychain|forwarding|storage|assistant)/',
      topOfShell,
      'shell/settings/',
    ),
  },
  {
    files: ['src/storage/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('Storage sits below the features and the shell\'s top.', '(^|/)(terminal|keychain|forwarding)/', topOfShell, 'shell/settings/'),
  },
  {
    // The assistant sits below the features: the terminal's side panel hosts it.
    files: ['src/assistant/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('The assistant imports the shell\'s lower modules only.', '(^|/)(terminal|keychain|forwarding|storage)/', topOfShell, 'shell/settings/'),
  },
  {
    files: ['src/terminal/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('A feature imports the shell\'s lower modules and storage, not another feature or the shell\'s top.', '(^|/)(keychain|forwarding)/', topOfShell, 'shell/settings/'),
  },
  {
    files: ['src/keychain/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('A feature imports the shell\'s lower modules and storage, not another feature or the shell\'s top.', '(^|/)(terminal|forwarding)/', topOfShell, 'shell/settings/'),
  },
  {
    files: ['src/forwarding/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('A feature imports the shell\'s lower modules and storage, not another feature or the shell\'s top.', '(^|/)(terminal|keychain)/', topOfShell, 'shell/settings/'),
  },
  {
    files: ['src/shell/settings/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: layer('A feature imports the shell\'s lower modules and storage, not another feature or the shell\'s top.', '(^|/)(terminal|keychain|forwarding)/', `^\\.\\./(${SHELL_TOP.join('|')})$`),
  },
);
