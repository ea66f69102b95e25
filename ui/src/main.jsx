// Entry: apply the stored theme (as the page shell's inline script does, in
// case that script was blocked), then render the interface into #root.
import { render } from 'preact';
import { App } from './App.jsx';
import { applyTheme, readTheme } from './theme.js';
import './styles/index.css';

applyTheme(readTheme());
render(<App />, document.getElementById('root'));
