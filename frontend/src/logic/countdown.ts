// The reconnection series reports the time left every few seconds; the page counts down in whole seconds between
// its reports so the timer moves smoothly.

export function secondsLeft(reported: number, reportedAt: number, now: number): number {
  const passed = Math.floor(Math.max(0, now - reportedAt) / 1000);
  return Math.max(0, Math.floor(reported) - passed);
}

// "4:05"
export function formatMinutesSeconds(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
