// The secret the client hands the page in the fragment of its address ("/#SECRET"). The page offers it when it
// opens the bridge's WebSocket; the fragment is never sent anywhere. Kept for this tab so a reload (whose address
// has no fragment) still gets in, and taken out of the address bar.
const STORAGE_KEY = 'tarnwick:bridge-key';

export interface PageKeyPlace {
  hash: string;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  clearHash: () => void;
}

export function takePageKey(place: PageKeyPlace): string {
  const fromAddress = place.hash.replace(/^#/, '');
  if (/^[0-9A-Za-z_-]+$/.test(fromAddress)) {
    place.storage.setItem(STORAGE_KEY, fromAddress);
    place.clearHash();
    return fromAddress;
  }
  return place.storage.getItem(STORAGE_KEY) ?? '';
}

// The WebSocket subprotocols that carry the key beside the bridge's own.
export function bridgeProtocols(key: string): string[] {
  return key ? ['tarnwick', `tarnwick-secret.${key}`] : ['tarnwick'];
}
