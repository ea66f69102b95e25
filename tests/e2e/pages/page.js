// The test page: echoes the text field through the bridge into #out, and
// records every callback delivery for the tests to read.
window.deliveries = [];
window.record = (tag) => (payload) => window.deliveries.push({ tag, payload });
document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('send').addEventListener('click', async () => {
    const text = document.getElementById('text').value;
    try {
      const reply = await window.__TORVEK__.invoke('echo', { text });
      document.getElementById('out').textContent = reply.text;
    } catch (error) {
      document.getElementById('out').textContent = 'error: ' + error;
    }
  });
});
