// Browser sign-in in steps: the client prepares the service's start page with a loopback callback, the page shows
// that address (a browser on another machine cannot be opened for the user) and waits, and the user may cancel.

// The loopback port the start page sends the browser back to ("redirect_uri" of the address), else null.
export function callbackPort(authUrl: string): number | null {
  try {
    const redirect = new URL(authUrl).searchParams.get('redirect_uri');
    if (!redirect) return null;
    const port = Number(new URL(redirect).port);
    return Number.isInteger(port) && port > 0 && port <= 65535 ? port : null;
  } catch {
    return null;
  }
}

export const SIGN_IN_CANCELLED = 'BROWSER_SIGN_IN_CANCELLED';
