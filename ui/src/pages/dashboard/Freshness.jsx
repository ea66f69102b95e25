// How fresh the shown reading is. It draws itself again every second, apart
// from the page, so the age keeps counting while a health call hangs. The
// redraws fall on the moments the shown whole second changes, so the age
// shown is never younger than the reading's true age.
import { useEffect, useReducer } from 'preact/hooks';
import { freshnessText, untilNextSecond } from './readings.js';

const SECOND_MS = 1000;

export function Freshness({ lastReadingAt, loading, paused }) {
  const [, redraw] = useReducer((n) => n + 1, 0);
  useEffect(() => {
    if (lastReadingAt === null || lastReadingAt === undefined) return undefined;
    let interval = null;
    const first = setTimeout(
      () => {
        redraw();
        interval = setInterval(redraw, SECOND_MS);
      },
      untilNextSecond(Date.now() - lastReadingAt),
    );
    return () => {
      clearTimeout(first);
      clearInterval(interval);
    };
  }, [lastReadingAt]);
  return (
    <span class="statbar-note">
      {paused ? '일시정지 · ' : ''}
      {freshnessText(lastReadingAt, loading, Date.now())}
    </span>
  );
}
