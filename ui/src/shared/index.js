// Widgets, formatters, lenient readers of replies and text tables shared by
// the frame and every page.
export * from './texts.js';
export * from './format.js';
export * from './icons.jsx';
export * from './widgets.jsx';
export * from './fields.jsx';
export * from './feedback.jsx';
export * from './page.jsx';
export * from './table.jsx';
export * from './ask.js';
export * from './load.js';
export * from './useServerRead.js';
export * from './values.js';
export * from './infoPage.jsx';
