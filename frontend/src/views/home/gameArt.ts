// The artwork of each built-in game, drawn for Tarnwick.
import minecraft from '../../assets/games/minecraft.svg';
import terraria from '../../assets/games/terraria.svg';
import valheim from '../../assets/games/valheim.svg';
import rust from '../../assets/games/rust.svg';
import cs16 from '../../assets/games/cs16.svg';
import cs2 from '../../assets/games/cs2.svg';
import custom from '../../assets/games/custom.svg';

const ART: Record<string, string> = { minecraft, terraria, valheim, rust, cs16, cs2 };

export function gameArt(id: string, icon?: string): string {
  if (ART[id]) return ART[id];
  if (icon && ART[icon]) return ART[icon];
  // A custom profile's own icon: a data URL made by the client from the game's executable.
  if (icon && icon.startsWith('data:image/')) return icon;
  return custom;
}
