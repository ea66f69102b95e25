// What the sparkline and the area chart share. Both stretch their view boxes
// to the width of their box. Lines keep their stroke width on screen
// (non-scaling strokes); texts and dots are drawn over the drawing in HTML at
// the same positions, so the stretching neither squeezes letters nor turns
// dots into ellipses.

// A position in view-box units as a share of the box's width.
export const pctOfWidth = (x, width) => `${(x / width) * 100}%`;

// A gradient id of its own for each drawing (`id` from useId) and series.
export const gradientId = (id, n) => `g${id.replace(/[^A-Za-z0-9_-]/g, '')}-${n}`;

// A round dot over the drawing, centred on (x, y) of a view box `width` wide.
export function Dot({ x, y, width, r, color, ring }) {
  return (
    <span
      class={ring ? 'dash-dot dash-dot-ring' : 'dash-dot'}
      style={{
        left: pctOfWidth(x, width),
        top: `${y}px`,
        width: `${2 * r}px`,
        height: `${2 * r}px`,
        background: color,
      }}
    />
  );
}
