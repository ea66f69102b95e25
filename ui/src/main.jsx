import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import './styles.css';
import monogram from './assets/monogram.png';
import wordmark from './assets/wordmark.png';

function App() {
  const [count, setCount] = useState(null);
  useEffect(() => {
    window.__TORVEK__.invoke('list_profiles', {}).then(
      (list) => setCount(Array.isArray(list) ? list.length : 0),
      () => setCount(0),
    );
  }, []);
  return (
    <div class="app-shell">
      <img class="logo-symbol" src={monogram} alt="" />
      <img class="logo-wordmark-img" src={wordmark} alt="TORVEK" />
      <p>{count === null ? '불러오는 중…' : `등록된 서버 ${count}대`}</p>
    </div>
  );
}

render(<App />, document.getElementById('root'));
