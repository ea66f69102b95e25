// The frame of one page: a page that throws while it draws (or in one of its
// effects) shows, in its own place, what went wrong with the error's text for
// a report and a way back, while the sidebar, the top bar and the other
// pages keep working. The shell keys it by page and server, so that another
// page or server starts afresh.
import { Component } from 'preact';
import { errorText } from '../shared/index.js';

// The error's text for a report: its kind and message. It must not throw
// itself, whatever was thrown.
export function failureText(error) {
  try {
    if (error instanceof Error) return `${error.name}: ${error.message}`;
    return errorText(error);
  } catch {
    return '알 수 없는 오류';
  }
}

export class PageBoundary extends Component {
  state = { failure: null };

  // Anything thrown counts, also a value that is no Error (or none at all).
  static getDerivedStateFromError(error) {
    return { failure: { text: failureText(error) } };
  }

  render({ onHome, children }, { failure }) {
    if (failure === null) return children;
    return (
      <section class="panel page-failure" role="alert">
        <div class="section-head">
          <h2>이 화면을 표시하지 못했습니다</h2>
        </div>
        <p>
          화면을 그리는 중 오류가 발생했습니다. 다른 화면과 서버 연결은 그대로 쓸 수 있습니다.
          문제를 알릴 때 아래 오류 내용을 함께 전해 주세요.
        </p>
        <pre class="error-text page-failure-text">{failure.text}</pre>
        <div class="toolbar">
          <button
            type="button"
            class="btn btn-primary"
            onClick={() => this.setState({ failure: null })}
          >
            다시 시도
          </button>
          {onHome ? (
            <button type="button" class="btn btn-ghost" onClick={onHome}>
              메인으로
            </button>
          ) : null}
        </div>
      </section>
    );
  }
}
