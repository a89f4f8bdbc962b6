// One line per connection event. Values are JSON-quoted so an identity cannot forge a line.
export type LogSink = (line: string) => void;

export function logEvent(sink: LogSink, event: string, fields: Record<string, string | number | undefined> = {}): void {
  const parts = [new Date().toISOString(), event];
  for (const [name, value] of Object.entries(fields)) {
    if (value !== undefined) parts.push(`${name}=${typeof value === "number" ? value : JSON.stringify(value)}`);
  }
  sink(parts.join(" "));
}
