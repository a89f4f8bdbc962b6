// A channel, person or mic level nobody has set yet plays at full volume.
export function levelOf(levels: Readonly<Record<string | number, number>>, target: string | number): number {
  return levels[target] ?? 100;
}

// Channels and the mic input stop at full volume; a quiet teammate may be raised to twice theirs.
export const LEVEL_MAX = 100;
export const PERSON_LEVEL_MAX = 200;
