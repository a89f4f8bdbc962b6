// Three slanted bars; the brand shows it 1em wide before the word.
export function Logo() {
  return (
    <svg class="logo" viewBox="0 0 64 56" fill="#FF632C" aria-hidden="true">
      <path d="M0 44 12 12H24L12 44ZM16 56 36 0H48L28 56ZM40 44 52 12H64L52 44Z" />
    </svg>
  );
}
