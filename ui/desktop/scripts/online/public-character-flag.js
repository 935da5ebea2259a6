// Reporting a Shared Library character to the moderators. A flag is a request for a
// human review, not a vote: the dialog says so, and the service decides what follows.

import { looseText } from '../library/loose-values.js';
import { getNewChatDefaults } from '../library/profile.js';
import { escapeHtml } from '../shell/markdown.js';
import { cutToCharacterLimit } from '../shell/text-cut.js';
import { libraryFailureText, libraryPathSegment, mirrowValeLibraryApi, serviceText } from './shared-library-api.js';

const FLAG_DETAILS_MINIMUM = 5;
const FLAG_DETAILS_LIMIT = 4000;

const FLAG_REASON_CATEGORIES = Object.freeze([
  ['PROHIBITED_CONTENT', 'Prohibited Content'],
  ['INCORRECT_RATING', 'Incorrect SFW / NSFW Rating'],
  ['COPYRIGHT_IP', 'Copyright / Intellectual Property Concern'],
  ['REAL_PERSON_IMPERSONATION', 'Real Person / Impersonation Concern'],
  ['BROKEN_MISLEADING', 'Broken or Misleading Character'],
  ['OTHER', 'Other'],
]);

const TOO_SHORT_MESSAGE = 'Please include a short explanation so moderators know what to review.';
const SUBMITTED_MESSAGE = 'Flag submitted. A Mirrowvale moderator will review this character.';
const FLAG_FAILED_MESSAGE = 'Mirrowvale could not submit this flag.';

export function closePublicCharacterFlagDialog() {
  const overlay = document.getElementById('publicCharacterFlagOverlay');
  if (overlay) overlay.remove();
}

function buildReasonOptions() {
  return FLAG_REASON_CATEGORIES.map(
    ([value, label], place) => `<option value="${value}"${place === 0 ? ' selected' : ''}>${escapeHtml(label)}</option>`
  ).join('');
}

// The identifier rides on the Submit button as data, so any identifier reaches the
// sending unchanged.
export function openPublicCharacterFlagDialog(publicCharacterId, characterName) {
  closePublicCharacterFlagDialog();
  const id = serviceText(publicCharacterId);
  const name = looseText(characterName) || 'Character';
  const overlay = document.createElement('div');
  overlay.id = 'publicCharacterFlagOverlay';
  overlay.className = 'public-character-flag-overlay';
  overlay.setAttribute('data-page-dismiss', 'closePublicCharacterFlagDialog');
  overlay.innerHTML =
    '<div class="public-character-flag-dialog" role="dialog" aria-modal="true" aria-labelledby="publicCharacterFlagTitle">'
    + '<header class="public-character-flag-header"><div>'
    + '<p class="public-character-flag-eyebrow">Community Moderation</p>'
    + `<h2 id="publicCharacterFlagTitle">${escapeHtml('Flag ' + name)}</h2>`
    + '<p class="public-character-flag-intro">Flagging does not automatically remove a character. A Mirrowvale moderator'
    + ' will review the report and decide whether action is needed.</p>'
    + '</div><button type="button" class="public-character-flag-close" aria-label="Close" title="Close"'
    + ' data-page-click="closePublicCharacterFlagDialog">×</button></header>'
    + '<label class="public-character-flag-field"><span>Reason</span>'
    + `<select id="publicCharacterFlagReason">${buildReasonOptions()}</select></label>`
    + '<label class="public-character-flag-field"><span>What should moderators know?</span>'
    + `<textarea id="publicCharacterFlagDetails" rows="6" maxlength="${FLAG_DETAILS_LIMIT}"`
    + ' placeholder="Briefly explain the concern so moderators know what to review."></textarea></label>'
    + '<p class="public-character-flag-note">Reports are reviewed by moderators. A flag is not a vote and does not'
    + ' automatically remove a character.</p>'
    + '<footer class="public-character-flag-actions">'
    + '<button type="button" class="public-character-flag-cancel" data-page-click="closePublicCharacterFlagDialog">Cancel</button>'
    + `<button type="button" class="primary" data-page-click="submitPublicCharacterFlag" data-page-argument="${escapeHtml(id)}">Submit Flag</button>`
    + '</footer></div>';
  document.body.appendChild(overlay);
  const details = document.getElementById('publicCharacterFlagDetails');
  if (details) details.focus();
}

// The body of a flag, keys in the order the service reads them. The text box already
// stops at the limit; the cut keeps a pasted-in value within it too.
/** @internal Exported for its tests. */
export function buildPublicCharacterFlag(reasonCategory, details, profileId) {
  return {
    reasonCategory,
    details: cutToCharacterLimit(looseText(details).trim(), FLAG_DETAILS_LIMIT),
    reporterProfileId: looseText(profileId).trim(),
  };
}

export async function submitPublicCharacterFlag(publicCharacterId, button) {
  const field = document.getElementById('publicCharacterFlagDetails');
  const details = field ? field.value.trim() : '';
  if (details.length < FLAG_DETAILS_MINIMUM) {
    alert(TOO_SHORT_MESSAGE);
    if (field) field.focus();
    return;
  }
  const control = button && typeof button === 'object' ? button : null;
  const formerText = control ? control.textContent : '';
  if (control) {
    control.disabled = true;
    control.textContent = 'Submitting…';
  }
  const reason = document.getElementById('publicCharacterFlagReason');
  const flag = buildPublicCharacterFlag(reason ? reason.value : 'OTHER', details, getNewChatDefaults().profileId);
  try {
    await mirrowValeLibraryApi('/api/public/' + libraryPathSegment(publicCharacterId) + '/flags', {
      method: 'POST',
      body: JSON.stringify(flag),
    });
    closePublicCharacterFlagDialog();
    alert(SUBMITTED_MESSAGE);
  } catch (error) {
    alert(FLAG_FAILED_MESSAGE + '\n\n' + libraryFailureText(error));
  } finally {
    if (control && control.isConnected) {
      control.disabled = false;
      control.textContent = formerText;
    }
  }
}
