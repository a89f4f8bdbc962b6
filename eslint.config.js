// ESLint for the document, the tests, the benchmarks, the lab and the scripts the host injects.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

// The build fills the injected scripts' placeholders: here one that stands for whole statements
// is read as a comment and any other as a value, so the rest parses as it will run.
const bridgeTemplate = {
  preprocess: (text) => [text.replace(/^(\s*)@([A-Z][A-Z0-9_]*)@$/gm, "$1/* $2 */").replace(/@[A-Z][A-Z0-9_]*@/g, "null")],
  postprocess: (messages) => messages.flat(),
  supportsAutofix: false,
};

export default defineConfig(
  { ignores: ["build*/", "dist/", "node_modules/", ".deps/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      // A name that starts with "_" is one kept on purpose (a parameter a signature needs, a key
      // taken out of an object with the rest kept).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["**/*.ts", "**/*.tsx"],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A promise nobody awaits or catches loses its failure; these two catch the forgotten await
      // and the async function handed to a caller that ignores what it returns.
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ["ui/voice/worklet/*.js"],
    languageOptions: { globals: globals.audioWorklet },
  },
  {
    files: ["src/**/*.js"],
    processor: bridgeTemplate,
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    // qwebchannel.js, which the host puts in the place of its placeholder, defines it.
    files: ["src/platform/qt/*.js"],
    languageOptions: { globals: { QWebChannel: "readonly" } },
  },
  {
    // The build puts a platform's transport into the bridge's core script, which calls the
    // transport's connect.
    files: ["src/platform/bridge/core.js"],
    languageOptions: { globals: { connect: "readonly" } },
  },
  {
    files: ["src/platform/*/bridge_transport.js"],
    rules: { "@typescript-eslint/no-unused-vars": ["error", { varsIgnorePattern: "^connect$" }] },
  },
  {
    files: ["tests/**", "bench/**", "lab/**", "scripts/**", "*.config.{ts,js}"],
    languageOptions: { globals: globals.node },
  },
  {
    // Tests and benchmarks reach into the page's own globals (the test doubles, the probes) from
    // code that runs in the page, where no type describes them.
    files: ["tests/**", "bench/**"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);
