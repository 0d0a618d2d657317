// The rules of the Feedback form: the message's count and limit, and its result, as functions of values (the DOM half is the page application's).
(function () {
  'use strict';

  /** The longest message, in code points of the trimmed text. */
  const FEEDBACK_LIMIT = 4000;

  function trimmed(value) {
    return typeof value === 'string' ? value.trim() : '';
  }

  /**
   * The message's length against the limit, as the counter shows it.
   * @param {unknown} message the message field's text
   * @returns {{count: number, limit: number, over: boolean, text: string}}
   */
  function feedbackCount(message) {
    // Counted by code points, so an emoji is one character, as the reader sees it.
    const count = Array.from(trimmed(message)).length;
    return { count, limit: FEEDBACK_LIMIT, over: count > FEEDBACK_LIMIT, text: count + ' / ' + FEEDBACK_LIMIT };
  }

  /**
   * Whether Send takes a click.
   * @param {{message: unknown, sending: boolean}} state
   * @returns {boolean} false while sending, for an empty message and for one over the limit
   */
  function canSendFeedback(state) {
    const s = state && typeof state === 'object' ? state : {};
    if (s.sending) return false;
    const count = feedbackCount(s.message);
    return count.count > 0 && !count.over;
  }

  /**
   * The arguments of send_feedback.
   * @param {unknown} message @param {unknown} contact
   * @returns {{message: string, contact: string|null}} both trimmed; an empty contact is null
   */
  function feedbackRequest(message, contact) {
    const reach = trimmed(contact);
    return { message: trimmed(message), contact: reach ? reach : null };
  }

  /**
   * What a refused send means: a build without online features never sends, so trying later
   * would not help; anything else may pass.
   * @param {unknown} error the refusal of send_feedback
   * @param {unknown} build the build's features (window.kyBuild); online false: no online features
   * @returns {string} "notInBuild" or "failed"
   */
  function sendFailure(error, build) {
    const reason = typeof error === 'string' ? error : error && typeof error.message === 'string' ? error.message : '';
    if (reason.startsWith('not in this build')) return 'notInBuild';
    if (build && typeof build === 'object' && build.online === false) return 'notInBuild';
    return 'failed';
  }

  /**
   * The result line after a send.
   * @param {string} outcome "sent", "notInBuild" or "failed"
   * @returns {{key: string, english: string, failed: boolean}}
   */
  function feedbackResult(outcome) {
    if (outcome === 'sent') return { key: 'feedback.sent', english: 'Thanks! Your message was sent.', failed: false };
    if (outcome === 'notInBuild') return { key: 'feedback.notInBuild', english: 'This build cannot send feedback.', failed: true };
    return { key: 'feedback.failed', english: "Couldn't send it. Please try again later.", failed: true };
  }

  const api = { FEEDBACK_LIMIT, feedbackCount, canSendFeedback, feedbackRequest, sendFailure, feedbackResult };

  if (typeof window !== 'undefined') (window.ky = window.ky || {}).feedback = api;
})();
