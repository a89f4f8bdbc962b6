// Reads until `ok` holds of the value or `ms` pass, and resolves with the last value read, so
// that an expectation on it shows what was there.
export async function until<T>(read: () => Promise<T> | T, ok: (value: T) => boolean, ms = 8000): Promise<T> {
  const end = Date.now() + ms;
  let value = await read();
  while (!ok(value) && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    value = await read();
  }
  return value;
}
