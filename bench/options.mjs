// The command line of the window benchmarks: `--name value` pairs over the
// defaults (a number where the default is one), and the display they need.
export function readOptions(defaults, argv = process.argv.slice(2)) {
  const options = { ...defaults };
  for (let i = 0; i + 1 < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in options)) throw new Error(`unknown option ${argv[i]}`);
    options[name] = typeof options[name] === 'number' ? Number(argv[i + 1]) : argv[i + 1];
  }
  if (!process.env.DISPLAY) throw new Error('no display: run this inside scripts/session');
  return options;
}
