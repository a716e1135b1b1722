// Clock texts of the transport and the timeline ruler.

/** Whole seconds as m:ss, minutes unpadded and without hours: 75.9 → 1:15, 3600 → 60:00. */
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** A ruler label: whole seconds from a 12 s span up, else hundredths (thousandths under 2 s). */
export function scaleLabel(time: number, span: number): string {
  if (span >= 12) return formatClock(time);
  const digits = span < 2 ? 3 : 2;
  const rounded = Math.max(0, time).toFixed(digits);
  return `${formatClock(Number(rounded))}.${rounded.split('.')[1]}`;
}
