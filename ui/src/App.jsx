// The root of the interface: only the providers that every page takes its
// toasts and confirmations from, around the frame.
import { Shell } from './app/Shell.jsx';
import { ConfirmProvider, ToastProvider } from './shared/index.js';

export function App() {
  return (
    <ToastProvider>
      <ConfirmProvider>
        <Shell />
      </ConfirmProvider>
    </ToastProvider>
  );
}
