// The page library's element makers: an element with its class and text, and an icon of the
// page's icon set. Outside text goes in as textContent only. Needs values.js.
(function () {
  'use strict';

  const lib = window.ky.lib;

  /**
   * A new element. The text, when given, goes in as textContent.
   * @param {string} tag
   * @param {string} [className]
   * @param {*} [textValue] left out when undefined or null
   * @param {Document} [doc] the document to make it in (another window's); this page's by default
   * @returns {Element}
   */
  function element(tag, className, textValue, doc) {
    const made = (doc || window.document).createElement(tag);
    if (className) made.className = className;
    if (textValue !== undefined && textValue !== null) made.textContent = String(textValue);
    return made;
  }

  /**
   * @param {string} name an icon's name as the icon set writes it ("chevron-down")
   * @returns {string} the name of its entry in the set ("ChevronDown")
   */
  function iconKey(name) {
    return String(name).replace(/(^|-)([a-z0-9])/g, (match, dash, letter) => letter.toUpperCase());
  }

  // The icon's drawing from the icon set, or null when the set or the icon is missing.
  function iconSvg(name) {
    const icons = window.lucide;
    if (!icons || typeof icons.createElement !== 'function' || !icons.icons) return null;
    const node = icons.icons[iconKey(name)];
    if (!node) return null;
    const svg = icons.createElement(node);
    svg.setAttribute('class', 'lucide lucide-' + name);
    svg.setAttribute('aria-hidden', 'true');
    return svg;
  }

  /**
   * An icon of the icon set, drawn now; without the set, a placeholder the set draws on load.
   * @param {string} name
   * @param {Document} [doc] the placeholder's document; the drawing is adopted where it is put
   * @returns {Element}
   */
  function icon(name, doc) {
    const svg = iconSvg(name);
    if (svg) return svg;
    const placeholder = element('i', '', undefined, doc);
    placeholder.setAttribute('data-lucide', name);
    placeholder.setAttribute('aria-hidden', 'true');
    return placeholder;
  }

  /**
   * Swaps a button's icon for another of the set; without the set or the icon the old one stays.
   * @param {?Element} button
   * @param {string} name
   * @returns {boolean} true when the icon was swapped
   */
  function swapIcon(button, name) {
    if (!button) return false;
    const svg = iconSvg(name);
    if (!svg) return false;
    for (const old of Array.from(button.querySelectorAll('svg, i[data-lucide]'))) old.remove();
    button.appendChild(svg);
    return true;
  }

  Object.assign(lib, { element, iconKey, icon, swapIcon });
})();
