// The server form: adds a server or edits one, with a connection test and
// the certificate fingerprint fetched from the server.
import { useState } from 'preact/hooks';
import { api } from '../api.js';
import { errorText, Field, FormGroup, LABELS, TEXTS, useToast } from '../shared/index.js';
import { addTag, formFields, portNumber, removeTag, serverRecord } from './serverRecord.js';

const NOTE_STYLE = { fontSize: '12px', marginTop: '6px' };
const WARNING_STYLE = { ...NOTE_STYLE, color: '#ef4444' };
const PIN_NOTE_STYLE = { ...NOTE_STYLE, color: '#8ad6ff' };

function TagField({ tags, onTags }) {
  const [typed, setTyped] = useState('');
  const commit = () => {
    onTags(addTag(tags, typed));
    setTyped('');
  };
  const onKeyDown = (e) => {
    // Keys that finish a Korean syllable in the input method are not ours.
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter' || e.key === ',') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Backspace' && typed === '' && tags.length > 0) {
      e.preventDefault();
      onTags(tags.slice(0, -1));
    }
  };
  return (
    <div class="tag-input-list">
      {tags.map((tag) => (
        <span class="tag-chip" key={tag}>
          {tag}
          <button
            type="button"
            class="tag-chip-x"
            aria-label={`${tag} 삭제`}
            onClick={() => onTags(removeTag(tags, tag))}
          >
            ×
          </button>
        </span>
      ))}
      <input
        id="server-form-tag-input"
        class="tag-input"
        value={typed}
        placeholder="태그 입력 후 Enter"
        onInput={(e) => setTyped(e.currentTarget.value)}
        onKeyDown={onKeyDown}
        onBlur={commit}
      />
    </div>
  );
}

// `onSaved` runs after a successful save; `onCancel` leaves the form.
export function ServerForm({ initial, onCancel, onSaved }) {
  const onToast = useToast();
  const [fields, setFields] = useState(() => formFields(initial));
  const [busy, setBusy] = useState(false);
  const set = (key) => (value) => setFields((f) => ({ ...f, [key]: value }));
  const editing = Boolean(initial);
  const pinned = fields.trustMode === 'Pinned';

  const run = async (work) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      onToast(errorText(e), 'bad');
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    run(async () => {
      await api.upsertProfile(serverRecord(fields, initial));
      await onSaved();
    });

  const test = () =>
    run(async () => {
      await api.testConnection(serverRecord(fields, initial));
      onToast('연결에 성공했습니다.', 'ok');
    });

  const fetchPin = () =>
    run(async () => {
      const pin = String(await api.probeServerCert(fields.host.trim(), fields.port));
      setFields((f) => ({ ...f, certSha256: pin }));
      onToast(`서버 지문을 가져왔습니다: ${pin.slice(0, 16)}…`, 'ok');
    });

  return (
    <div class="panel" style={{ maxWidth: '640px' }}>
      <div class="section-head">
        <h2>{editing ? LABELS.editServer : LABELS.addServer}</h2>
      </div>
      <p class="panel-note" style={{ marginBottom: '16px' }}>
        {TEXTS.tokenHint}
      </p>

      <FormGroup label="라벨" for="server-label">
        <Field id="server-label" value={fields.label} placeholder="본사-1" onValue={set('label')} />
      </FormGroup>

      <div class="form-row">
        <FormGroup label="호스트" for="server-host">
          <Field
            id="server-host"
            value={fields.host}
            placeholder="panel.example.com"
            spellcheck={false}
            onValue={set('host')}
          />
        </FormGroup>
        <FormGroup label="포트" for="server-port">
          <Field
            id="server-port"
            type="number"
            min="1"
            max="65535"
            value={fields.portText}
            onValue={(text) => setFields((f) => ({ ...f, portText: text, port: portNumber(text) }))}
          />
        </FormGroup>
      </div>

      <div class="form-row">
        <FormGroup label="TLS" for="server-tls">
          <select
            id="server-tls"
            class="form-select"
            value={fields.useTls ? '1' : '0'}
            onChange={(e) => {
              const on = e.currentTarget.value === '1';
              setFields((f) => ({ ...f, useTls: on }));
            }}
          >
            <option value="1">사용 (wss)</option>
            <option value="0">미사용 (ws)</option>
          </select>
        </FormGroup>
        <FormGroup label="인증서 신뢰" for="server-trust">
          <select
            id="server-trust"
            class="form-select"
            value={fields.trustMode}
            onChange={(e) => set('trustMode')(e.currentTarget.value)}
          >
            <option value="Strict">{TEXTS.trustStrict}</option>
            <option value="Pinned">{TEXTS.trustPinned}</option>
            <option value="AcceptInvalid">{TEXTS.trustAccept}</option>
          </select>
          {fields.trustMode === 'AcceptInvalid' ? (
            <div class="trust-warning" style={WARNING_STYLE}>
              자체서명/만료된 인증서를 허용하면 중간자 공격에 취약합니다. 개인/내부 네트워크
              외에서는 Strict를 권장합니다.
            </div>
          ) : null}
          {pinned ? (
            <div style={PIN_NOTE_STYLE}>
              서버 인증서의 sha256 지문을 고정합니다. 지문이 다른 인증서로 바뀌면 연결을 거부해
              중간자 공격을 차단합니다.
            </div>
          ) : null}
        </FormGroup>
      </div>

      {pinned ? (
        <FormGroup label="인증서 지문 (sha256, hex 64자)" for="server-cert-pin">
          <div class="inline-form" style={{ marginBottom: 0 }}>
            <Field
              id="server-cert-pin"
              class="form-input font-mono"
              value={fields.certSha256}
              placeholder="예: 9f2b…64자 hex"
              spellcheck={false}
              onValue={set('certSha256')}
            />
            <button
              type="button"
              class="btn"
              disabled={busy || !fields.useTls || fields.host.trim() === ''}
              onClick={fetchPin}
            >
              서버에서 지문 가져오기
            </button>
          </div>
          {!fields.useTls ? (
            <div class="trust-warning" style={WARNING_STYLE}>
              TLS를 사용해야 지문 고정이 적용됩니다.
            </div>
          ) : null}
        </FormGroup>
      ) : null}

      <FormGroup label="태그" for="server-form-tag-input">
        <TagField tags={fields.tags} onTags={(tags) => setFields((f) => ({ ...f, tags }))} />
      </FormGroup>

      <FormGroup label={`데스크탑 토큰 ${editing ? '(변경 시에만 입력)' : ''}`} for="server-token">
        <Field
          id="server-token"
          type="password"
          autocomplete="off"
          value={fields.token}
          placeholder="패널에서 발급한 토큰"
          onValue={set('token')}
        />
      </FormGroup>

      <div class="toolbar" style={{ marginBottom: 0, marginTop: '8px' }}>
        <button type="button" class="btn btn-ghost" disabled={busy} onClick={onCancel}>
          취소
        </button>
        <button type="button" class="btn btn-ghost" disabled={busy} onClick={test}>
          {TEXTS.connectTest}
        </button>
        <button type="button" class="btn btn-primary" disabled={busy} onClick={save}>
          저장
        </button>
      </div>
    </div>
  );
}
