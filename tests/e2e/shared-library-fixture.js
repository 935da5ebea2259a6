// What the Shared Library tests share: the user's Profile, the service's public characters
// (one of them hostile markup in every field) and the stand-in's control calls.
import fs from 'node:fs';
import https from 'node:https';

export const PROFILE = { ageVerificationConfirmed: true, startupAnimationEnabled: false, profileId: 'profile-harbour-0001', creatorId: 'Quill' };
export const HOSTILE = '<img src=x onerror="window.__hostile=1">';

// The service's way of writing a time: UTC without a zone, `hours` before now.
function serviceTime(hoursAgo) {
  return new Date(Date.now() - hoursAgo * 3600 * 1000).toISOString().slice(0, 19).replace('T', ' ');
}

export function publicCharacters(service) {
  const image = (name) => `${service.url}/images/${name}.png`;
  return [
    { publicCharacterId: 'wren', name: `Wren "the 'Scout'"`, creatorId: 'Fern', gender: 'Female', contentRating: 'SFW', tags: ['scout', 'forest'],
      publicDescription: 'A *quiet* scout of the pines.', personalityProfile: 'Watchful.', greeting: 'Hush.', creatorProfileId: 'profile-author-000001',
      imageUrls: ['wren-1', 'wren-2', 'wren-3', 'wren-4', 'wren-5', 'wren-6'].map(image), addCount: 4, publishedAt: serviceTime(2) },
    { publicCharacterId: 'bram', name: 'Bram', creatorId: 'Oar', gender: 'Male', contentRating: 'NSFW', tags: ['sailor'],
      publicDescription: 'A ferryman.', imageUrls: [image('bram-1')], addCount: 9, publishedAt: serviceTime(30) },
    { publicCharacterId: 'cy', name: 'Cy', creatorId: 'Lamp', gender: 'Other', contentRating: '', tags: [],
      publicDescription: 'Keeps the lighthouse.', imageUrls: ['wren-1', 'cy-2', 'cy-3', 'cy-4'].map(image), addCount: 4, publishedAt: serviceTime(200) },
    { publicCharacterId: 'evil', name: HOSTILE, creatorId: HOSTILE, tags: [HOSTILE], publicDescription: HOSTILE, addCount: 0,
      imageUrls: [], cardImageUrl: 'http://127.0.0.1:9/plain.png', publishedAt: serviceTime(400) },
  ];
}

// The stand-in's control endpoint, over its own authority.
export function control(service, method, route, body) {
  return new Promise((resolve, reject) => {
    const request = https.request(service.url + route, { method, ca: fs.readFileSync(service.caFile), headers: { 'Content-Type': 'application/json' } }, (response) => {
      let text = '';
      response.on('data', (part) => { text += part; });
      response.on('end', () => resolve(JSON.parse(text)));
    });
    request.on('error', reject);
    request.setTimeout(5000, () => request.destroy(new Error('the stand-in did not answer')));
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
}
