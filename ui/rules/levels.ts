// A channel, person or mic level nobody has set yet plays at full volume.
export function levelOf(levels: Readonly<Record<string | number, number>>, target: string | number): number {
  return levels[target] ?? 100;
}
