// Lint rules of the interface: ESLint's recommended set, the JSX rules of
// eslint-plugin-react set up for Preact, and the rules of hooks. Layout is
// Prettier's job (npm run format), so no rule here is about formatting.
import js from '@eslint/js';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'test-results/', 'playwright-report/'] },

  js.configs.recommended,
  { linterOptions: { reportUnusedDisableDirectives: 'error' } },

  // The interface itself: browser code, JSX through Preact's automatic runtime.
  {
    files: ['src/**/*.{js,jsx}'],
    plugins: { react, 'react-hooks': reactHooks },
    languageOptions: {
      globals: globals.browser,
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    settings: {
      // Preact's hooks and JSX follow React's; preact/compat reports 19.
      react: { pragma: 'h', fragment: 'Fragment', version: '19.0' },
    },
    rules: {
      ...react.configs.flat.recommended.rules,
      ...react.configs.flat['jsx-runtime'].rules,
      // Props are plain objects without PropTypes; nothing checks them at run time.
      'react/prop-types': 'off',
      // This rule knows React DOM's property names (className, htmlFor,
      // strokeWidth, onDoubleClick); Preact takes the DOM's own attribute and
      // event names (class, for, stroke-width, spellcheck, onDblClick), and
      // Preact without compat would pass strokeWidth on to the SVG unchanged.
      'react/no-unknown-property': 'off',
      // A hook called conditionally or a dependency left out of an effect is a
      // real fault here (stale closures in the polling and refresh chains).
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },

  // Tests run in Node; the page tests also hand functions to the browser.
  {
    files: ['tests/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },

  // Build configuration and tools run in Node.
  {
    files: ['*.config.js', 'art/*.mjs'],
    languageOptions: { globals: globals.node },
  },
];
