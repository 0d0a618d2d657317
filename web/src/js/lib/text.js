// The page library's texts: a text by its dotted key in a dictionary, placeholders filled in, and
// a text through the page's localisation with its English text standing in. Needs values.js.
(function () {
  'use strict';

  const lib = window.ky.lib;
  const { isPlainObject, hasOwn } = lib;

  /**
   * The text at a dotted key of nested groups ("meter.deaths"); only own members count.
   * @param {object} dictionary
   * @param {string} key
   * @returns {string|undefined}
   */
  function lookupText(dictionary, key) {
    if (typeof key !== 'string' || key === '') return undefined;
    let node = dictionary;
    for (const part of key.split('.')) {
      if (!isPlainObject(node) || !hasOwn(node, part)) return undefined;
      node = node[part];
    }
    return typeof node === 'string' ? node : undefined;
  }

  /**
   * Replaces every "{word}" by the text of vars[word]. A word without a value stays as it is,
   * or becomes `missing` when that is given (a value of null or undefined then counts as none).
   * Filled-in values are not searched again.
   * @param {string} template
   * @param {object} [vars]
   * @param {string} [missing]
   * @returns {string}
   */
  function fill(template, vars, missing) {
    const values = isPlainObject(vars) ? vars : {};
    const blank = typeof missing === 'string';
    return String(template).replace(/\{(\w+)\}/g, (whole, word) => {
      if (!hasOwn(values, word)) return blank ? missing : whole;
      const value = values[word];
      if (blank && (value === undefined || value === null)) return missing;
      return String(value);
    });
  }

  /**
   * A text by key from a localisation (an object with format(key, vars, english)), else the
   * English text filled in. A localisation that throws or answers no text counts as none.
   * @param {?object} texts
   * @param {string} key
   * @param {string} english
   * @param {object} [vars]
   * @param {string} [missing] what a placeholder without a value becomes (see fill)
   * @returns {string}
   */
  function textFrom(texts, key, english, vars, missing) {
    if (texts && typeof texts.format === 'function') {
      try {
        const value = texts.format(key, vars || {}, english);
        if (typeof value === 'string' && value !== '') return value;
      } catch (error) {
        // The English text below stands in.
      }
    }
    return fill(english, vars, missing);
  }

  /**
   * The English text filled in, for rules run without the page's localisation.
   * @param {string} key unused: the English stand-in of a text(key, english, vars) function
   * @param {string} english
   * @param {object} [vars]
   * @returns {string}
   */
  function englishText(key, english, vars) {
    return fill(english, vars);
  }

  /**
   * @param {*} text a text(key, english, vars) function handed to a rule, or nothing
   * @returns {function(string, string, object=): string} that function, else englishText
   */
  function textWith(text) {
    return typeof text === 'function' ? text : englishText;
  }

  /**
   * A text by key through the page's localisation (window.i18n, read at each call, since it
   * loads after the library), else the English text filled in.
   * @param {string} key
   * @param {string} english
   * @param {object} [vars]
   * @returns {string}
   */
  function text(key, english, vars) {
    return textFrom(window.i18n, key, english, vars);
  }

  /**
   * A text function over a page family's table of English texts: a text by key through the page's
   * localisation (window.i18n, read at each call), else the table's English text (empty for a key
   * it lacks) with its placeholders filled, one without a value left empty.
   * @param {object} english the English texts by key
   * @returns {function(string, object=): string} text(key, vars)
   */
  function textTable(english) {
    return (key, vars) => textFrom(window.i18n, key, hasOwn(english, key) ? english[key] : '', vars, '');
  }

  /**
   * A text cut to its first `limit` characters, never splitting a character in two.
   * @param {*} value
   * @param {number} limit
   * @returns {string}
   */
  function cutText(value, limit) {
    const text = String(value);
    if (text.length <= limit) return text;
    let cut = '';
    let count = 0;
    for (const character of text) {
      if (count === limit) break;
      cut += character;
      count += 1;
    }
    return cut;
  }

  /**
   * The text of a failure: an error's message, else the failure's own text form (the core's
   * commands reject with plain texts).
   * @param {*} error
   * @returns {string}
   */
  function errorText(error) {
    if (error instanceof Error || (isPlainObject(error) && typeof error.message === 'string')) return error.message;
    return String(error);
  }

  Object.assign(lib, { lookupText, fill, textFrom, englishText, textWith, text, textTable, cutText, errorText });
})();
