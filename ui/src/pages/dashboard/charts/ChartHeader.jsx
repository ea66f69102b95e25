// A chart's title, with the legend of its series and other content on the right.
export function ChartHeader({ title, series, right }) {
  const legend = Array.isArray(series) && series.length > 0;
  return (
    <div class="dash-chart-header">
      <div class="dash-chart-title">{title}</div>
      <div class="dash-chart-header-right">
        {legend ? (
          <div class="dash-chart-legend">
            {series.map((s) => (
              <span class="dash-legend-item" key={s.label}>
                <span class="dash-legend-dot" style={{ background: s.color }} />
                {s.label}
              </span>
            ))}
          </div>
        ) : null}
        {right}
      </div>
    </div>
  );
}
