// The Settings section "What's new". This build has no online features, so the release notes
// never come: each showing of the section asks again, says they could not be loaded and points
// to the release page. The navigation hides the section in such a build (ky-offline).
(function () {
  'use strict';

  // The shell's page interface, read here and nowhere else.
  const shell = window.kyShell || null;

  const { text } = window.ky.lib;
  const SECTION = 'changelog';
  /** The release page of the project's public code repository. */
  const RELEASES_PAGE = 'https://github.com/solvey-app/solvey-dps-meter/releases';

  function invoke(name) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject(name + ' is not reachable');
    try {
      return Promise.resolve(shell.invoke(name, {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /**
   * @param {*} error a rejection of a command: its text, or an Error
   * @returns {string}
   */
  function errorText(error) {
    if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function sectionElement(selector) {
    return document.querySelector('.settingsSection[data-section="' + SECTION + '"] ' + selector);
  }

  function showStatus(value) {
    const status = sectionElement('.changelogStatus');
    if (!status) return;
    status.textContent = value;
    status.hidden = value === '';
  }

  function report(kind, detail) {
    if (typeof window.reportUiError === 'function') window.reportUiError(kind, detail);
    else if (window.hostBridge && typeof window.hostBridge.logToDebug === 'function') window.hostBridge.logToDebug(kind + ': ' + detail);
  }

  let loading = false;

  /**
   * One load at a time: the version, then the notes. A failure forgets any list, says so and is
   * logged; the next showing of the section tries again.
   * @returns {Promise<void>}
   */
  async function load() {
    if (loading) return;
    loading = true;
    showStatus(text('changelog.loading', 'Loading the release notes…'));
    try {
      // The version marks the installed release among the notes.
      await invoke('get_app_version').catch(() => '');
      // A build with online features answers a list here; this one always refuses.
      await invoke('release_notes');
      showStatus('');
    } catch (error) {
      const list = sectionElement('.changelogList');
      if (list) list.textContent = '';
      showStatus(text('changelog.failed', "Couldn't load the release notes. They are also on GitHub, below."));
      report('release notes', errorText(error));
    } finally {
      loading = false;
    }
  }

  function isShown() {
    const section = document.querySelector('.settingsSection[data-section="' + SECTION + '"]');
    return !!section && !section.hidden;
  }

  function setUp() {
    const link = sectionElement('.changelogAllLink');
    if (link) {
      link.addEventListener('click', () => {
        const bridge = window.hostBridge;
        if (bridge && typeof bridge.openBrowser === 'function') bridge.openBrowser(RELEASES_PAGE);
      });
    }
    window.addEventListener('settingsSectionShown', (event) => {
      if (event && event.detail === SECTION) load();
    });
    if (isShown()) load();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setUp, { once: true });
  else setUp();
})();
