// Clock texts of the transport and the timeline ruler.

/** Whole seconds as m:ss, minutes unpadded and without hours: 75.9 → 1:15, 3600 → 60:00. */
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/**
 * A ruler label: hundredths under a 12 s span (thousandths under 2 s); from 12 s up whole seconds,
 * with the tenth beside them where the label falls between two: five labels a quarter of the span
 * apart land on halves (7.5 s in a 30 s window), and a floored "0:07" would put them a second off.
 */
export function scaleLabel(time: number, span: number): string {
  const digits = span < 2 ? 3 : span < 12 ? 2 : 1;
  const rounded = Math.max(0, time).toFixed(digits);
  const [whole, fraction] = rounded.split('.') as [string, string];
  if (digits === 1 && fraction === '0') return formatClock(Number(whole));
  return `${formatClock(Number(rounded))}.${fraction}`;
}
