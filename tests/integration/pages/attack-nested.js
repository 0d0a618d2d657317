(function () {
  'use strict';
  // Our own page, but inside the plugin's frame: it must find no channel either.
  try { window.kyShell.invoke('attack_nested_shell', {}); } catch (error) { }
  try { window.webkit.messageHandlers.kyInvoke.postMessage({ name: 'attack_nested_handler', args: '{}' }); } catch (error) { }
  try {
    document.dispatchEvent(new CustomEvent('ky-shell:request', { detail: JSON.stringify({ id: 7, name: 'attack_nested_dom', args: '{}' }) }));
  } catch (error) { }
  window.top.postMessage({ type: 'nested-ran', hasShell: typeof window.kyShell }, '*');
})();
