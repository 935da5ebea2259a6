// The Profile page: the user's preferences as six cards of controls, each control showing
// the stored value. The controls are only a draft: nothing is stored until Save Defaults
// (profile-save.js), except the export folder buttons, which save at once
// (profile-export-folder.js).

import {
  buildChatLustScaleOptions,
  buildChatModelOptions,
  buildContextModeOptions,
  buildModelPackageOptions,
  buildReasoningModeOptions,
  buildRunModeOptions,
} from '../../library/chat-catalogs.js';
import { getNewChatDefaults } from '../../library/profile.js';
import { buildProfilePersonaOptions, buildProfileScenarioOptions } from '../../library/record-options.js';
import { escapeHtml } from '../../shell/markdown.js';
import { setSidebarActivePage } from '../../shell/navigation-rail.js';

const PROFILE_SAVE_HINT = 'Changes are saved when you press Save Defaults.';

// The installed version as the navigation rail shows it: the build's own version until
// the desktop app reports the installed one, which the rail then shows instead.
function readInstalledVersion() {
  const indicator = document.getElementById('appVersionIndicator');
  const compact = indicator ? String(indicator.getAttribute('data-compact-version') || '') : '';
  return compact.replace(/^v/, '') || 'Unknown';
}

function buildHelp(text) {
  return `<p class="profile-help">${escapeHtml(text)}</p>`;
}

function buildSelectField(label, id, options, help) {
  return (
    `<div class="profile-field"><label class="profile-field-label" for="${id}">${escapeHtml(label)}</label>`
    + `<select id="${id}">${options}</select>${buildHelp(help)}</div>`
  );
}

function buildCard({ title, kicker, description, wide }, body) {
  return (
    `<section class="profile-card${wide ? ' profile-card-wide' : ''}" aria-label="${escapeHtml(title)}">`
    + '<div class="profile-card-head">'
    + `<h3>${escapeHtml(title)}</h3><span class="profile-card-kicker">${escapeHtml(kicker)}</span>`
    + '</div>'
    + `<p class="profile-card-description">${escapeHtml(description)}</p>`
    + body
    + '</section>'
  );
}

function buildCreatorIdentityCard(profile) {
  return buildCard(
    {
      title: 'Creator Identity',
      kicker: 'Characters',
      description:
        'This name is included with characters you create and export so the Shared Character Library can show who made them.',
      wide: true,
    },
    '<div class="profile-field profile-field-narrow"><label class="profile-field-label" for="profileCreatorId">Creator ID</label>'
      + `<input type="text" id="profileCreatorId" maxlength="64" placeholder="Example: Ostrevin" autocomplete="off" value="${escapeHtml(profile.creatorId)}">`
      + buildHelp('This is a public creator name, not an account or login. It is stored in exported character files.')
      + '</div>'
  );
}

function buildNewChatDefaultsCard(profile) {
  return buildCard(
    {
      title: 'New Chat Defaults',
      kicker: 'New chats',
      description: 'Choose the starting setup used whenever you create a new conversation.',
      wide: true,
    },
    '<div class="profile-field-grid">'
      + buildSelectField(
        'Default Chat Style',
        'profileDefaultModel',
        buildChatModelOptions(profile.defaultModelId),
        'Casual is balanced, Wild is more spontaneous, and Echo is roleplay-focused.'
      )
      + buildSelectField(
        'Default Reasoning',
        'profileDefaultReasoning',
        buildReasoningModeOptions(profile.defaultReasoningEnabled),
        'Reasoning examines continuity and instructions before replying, but takes longer.'
      )
      + buildSelectField(
        'Chat Lust Scale',
        'profileDefaultLustScale',
        buildChatLustScaleOptions(profile.defaultLustScale),
        'Controls sexual pacing for new chats without rewriting character boundaries, consent, or scenario rules.'
      )
      + buildSelectField(
        'Default Persona',
        'profileDefaultPersona',
        buildProfilePersonaOptions(profile.defaultPersonaId),
        'Used unless you select another Persona inside the chat.'
      )
      + buildSelectField(
        'Default Scenario',
        'profileDefaultScenario',
        buildProfileScenarioOptions(profile.defaultScenarioId),
        "A selected Scenario replaces the character's built-in Scenario for that new chat."
      )
      + '</div>'
  );
}

function buildAiRuntimeCard(profile) {
  return buildCard(
    {
      title: 'AI Runtime',
      kicker: 'Local AI',
      description: 'Choose which local model package Mirrowvale uses and how it runs.',
    },
    buildSelectField(
      'Mirrowvale Package',
      'profileModelPackage',
      buildModelPackageOptions(profile.modelPackage),
      'Standard uses the full model set. Lite uses smaller models for lower-spec PCs.'
    )
      + buildSelectField(
        'Context Mode',
        'profileContextMode',
        buildContextModeOptions(profile.contextMode),
        'Default uses 32K context. Performance Mode uses 16K for improved compatibility with weaker PCs.'
      )
      + buildSelectField(
        'AI Run Mode',
        'profileRunMode',
        buildRunModeOptions(profile.runMode),
        'GPU Mode is recommended. CPU Mode is mainly intended for Mirrowvale Lite and may be much slower.'
      )
  );
}

function buildExportSettingsCard(profile) {
  return buildCard(
    {
      title: 'Export Settings',
      kicker: 'Files',
      description: 'Control where exported Mirrowvale files are saved.',
    },
    '<div class="profile-field">'
      + '<label class="profile-field-label" for="profileExportFolderPath">Export Folder</label>'
      + '<div class="profile-folder-row">'
      + `<input type="text" id="profileExportFolderPath" placeholder="No custom export folder selected" autocomplete="off" value="${escapeHtml(profile.exportFolderPath)}">`
      + '<button type="button" class="profile-secondary-button" data-page-click="chooseProfileExportFolder">Choose Folder</button>'
      + '<button type="button" class="profile-secondary-button" data-page-click="resetProfileExportFolder">Reset</button>'
      + '</div>'
      + buildHelp(
        'Used for exported characters, scenarios, lorebooks, and chat transcripts. Leave blank to use normal download behavior.'
      )
      + '<p id="profileExportFolderStatus" class="profile-status" aria-live="polite"></p>'
      + '</div>'
  );
}

// The word beside the box follows it as the user clicks: the style sheet shows the one
// that matches the box, so it starts as the stored value and never contradicts the box.
function buildAppPreferencesCard(profile) {
  const checked = profile.startupAnimationEnabled ? ' checked' : '';
  return buildCard(
    {
      title: 'App Preferences',
      kicker: 'Experience',
      description: 'Small quality-of-life settings for how Mirrowvale starts and behaves.',
    },
    '<div class="profile-field">'
      + '<span class="profile-field-label">Startup Animation</span>'
      + '<label class="profile-check" for="profileStartupAnimationEnabled">'
      + `<input type="checkbox" id="profileStartupAnimationEnabled" aria-label="Startup Animation"${checked}>`
      + '<span class="profile-switch-word profile-switch-on">On</span><span class="profile-switch-word profile-switch-off">Off</span>'
      + '</label>'
      + buildHelp('Play the Mirrowvale launch video when the app opens. The animation can still be skipped with a click.')
      + '</div>'
  );
}

function buildVersionCard(profile, version) {
  const checked = profile.checkForUpdatesOnLaunch !== false ? ' checked' : '';
  return buildCard(
    {
      title: 'Version & Updates',
      kicker: 'Optional',
      description: 'Check only the Current Mirrowvale Executable version published on the official website.',
    },
    '<div class="profile-version-row">'
      + '<div class="profile-version-text"><span class="profile-field-label">Installed executable</span>'
      + '<span class="profile-help">Current Mirrowvale version</span></div>'
      + `<span id="profileInstalledVersion" class="profile-version-pill">${escapeHtml(version)}</span>`
      + '</div>'
      + '<div class="profile-update-actions">'
      + '<button type="button" class="profile-secondary-button" data-page-click="manualMirrowvaleUpdateCheck">Check for Updates Now</button>'
      + '<p id="profileUpdateCheckStatus" class="profile-status" aria-live="polite"></p>'
      + '</div>'
      + '<div class="profile-field">'
      + '<label class="profile-check" for="profileCheckForUpdatesOnLaunch">'
      + `<input type="checkbox" id="profileCheckForUpdatesOnLaunch"${checked}>`
      + '<span>Check for updates when Mirrowvale opens</span>'
      + '</label>'
      + buildHelp(
        'This does not compare the Standard or Lite package versions. Mirrowvale remains fully usable without updating or with update checks turned off.'
      )
      + '</div>'
  );
}

function buildProfilePageMarkup(profile, version) {
  return (
    '<section class="profile-page">'
    + '<header class="profile-hero">'
    + '<div class="profile-hero-text">'
    + '<p class="profile-eyebrow">Mirrowvale Settings</p>'
    + '<h2>Profile</h2>'
    + '<p class="profile-intro">Set how new chats begin, choose your local AI runtime, manage exports, and control Mirrowvale startup and update preferences.</p>'
    + '<p class="profile-intro-note">These settings stay local to your Mirrowvale installation.</p>'
    + '</div>'
    + '<div class="profile-version-chip"><span class="profile-version-chip-label">Installed Version</span>'
    + `<strong class="profile-version-chip-value">${escapeHtml(version)}</strong></div>`
    + '</header>'
    + '<div class="profile-card-grid">'
    + buildCreatorIdentityCard(profile)
    + buildNewChatDefaultsCard(profile)
    + buildAiRuntimeCard(profile)
    + buildExportSettingsCard(profile)
    + buildAppPreferencesCard(profile)
    + buildVersionCard(profile, version)
    + '</div>'
    + '<div class="character-editor-actions">'
    + '<div class="profile-save-text"><strong>Profile settings</strong>'
    + `<p id="profileSaveStatus" class="profile-status" aria-live="polite">${escapeHtml(PROFILE_SAVE_HINT)}</p></div>`
    + '<button type="button" id="profileSaveButton" data-page-click="saveProfileDefaults">Save Defaults</button>'
    + '</div>'
    + '</section>'
  );
}

export function showProfile() {
  const page = document.getElementById('page');
  if (!page) return;
  setSidebarActivePage('profile');
  page.innerHTML = buildProfilePageMarkup(getNewChatDefaults(), readInstalledVersion());
}
