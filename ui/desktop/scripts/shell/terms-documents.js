// The legal documents that ship with this version of Mirrowvale, shown in the Terms &
// Policies window. Each is written in the page's own Markdown dialect: one heading per
// section, sections separated by rules, one line per paragraph. The keys are in the
// order of the window's menu.

export const TERMS_DOCUMENTS = {
  license: {
    title: 'Mirrowvale Software License & Terms of Use',
    content: `# Mirrowvale Software License & Terms of Use

**Version 1.0** · Effective date: 1 December 2026

These terms are an agreement between you and the Mirrowvale team about your use of the Mirrowvale desktop application, its optional add-ons and its optional online features. Please read them together with the Acceptable Use & Prohibited Content Policy, the Privacy Policy and the Community Content & Creator Rights Policy, which form part of these terms.

---

# 1. Accepting These Terms

By confirming your age when Mirrowvale first starts, or by installing or using Mirrowvale in any other way, you accept these terms. If you do not accept them, do not use Mirrowvale and remove it from your computer.

---

# 2. Adults Only

Mirrowvale is made for adults. You may use it only if you are at least eighteen (18) years old and old enough to accept these terms where you live. Mirrowvale asks you to confirm your age when it first starts and remembers your confirmation in your library on your computer. Do not confirm on behalf of someone else, do not work around the confirmation, and do not let minors use Mirrowvale or see what it produces.

---

# 3. Your License

The Mirrowvale team grants you a personal, non-exclusive, non-transferable and revocable license to install Mirrowvale on computers that you own or control and to use it for your own purposes, as long as you follow these terms. You may not:

- sell, rent, sublicense or redistribute Mirrowvale or any part of it, or offer it to others as a service;
- copy, modify, decompile or reverse engineer Mirrowvale, except where the law allows this despite these terms;
- remove or change notices of ownership or license in Mirrowvale;
- bypass the age confirmation or any other safeguard of Mirrowvale or of its online features;
- use Mirrowvale in breach of the law or of the Acceptable Use & Prohibited Content Policy.

Mirrowvale is licensed, not sold. The Mirrowvale team keeps all rights that these terms do not expressly grant.

---

# 4. How Mirrowvale Works

Mirrowvale runs on your computer. Everything you create in it (characters, personas, scenarios, lorebooks and chats, with their images and settings) is kept in one library file on your computer. The language model that writes your characters' replies runs on your computer as well, through an engine that Mirrowvale starts and stops itself; your chats are not sent to the Mirrowvale team or to anyone else, only to a phone that you pair yourself through Remote Access. How fast and how well the model works depends on your hardware.

Mirrowvale keeps no copy of your library anywhere else. You are responsible for backing up your library file and your exported files. If the file is lost or damaged, the Mirrowvale team cannot restore it.

---

# 5. Optional Features

- **Image Studio** is an optional add-on that creates character images on your computer. It runs only when you use it.
- **Remote Access** lets a phone on your local network use your library and chat through your computer after you pair it by QR code and approve it on the desktop. You decide which devices you approve, and you can revoke a device at any time.
- **Online features** are the update check, which asks the Mirrowvale team's version manifest whether a newer version exists, and the Shared Library, in which you can browse public characters, add them to your library, publish your own characters for moderation and flag characters. The Privacy Policy explains what these features send.

The Mirrowvale team may change, suspend or end any online feature at any time. Mirrowvale keeps working on your computer without them.

---

# 6. Third-Party Components

Mirrowvale includes or works with components made by others, among them the language-model engine, the model files and the image-generation runtime of the Image Studio add-on. These components are provided under their own licenses, and you agree to follow those licenses when you use them through Mirrowvale.

---

# 7. AI-Generated Content

The replies of your characters and the images of Image Studio are produced by AI models. They are fiction. They can be inaccurate, inconsistent, offensive or surprising, and they are not advice of any kind. Do not rely on them for medical, legal, financial or other important decisions. You decide what you ask for, what you keep and what you share, and you are responsible for it.

---

# 8. Your Content

What you create with Mirrowvale belongs to you, as far as the law allows. Content that stays on your computer is not available to the Mirrowvale team, and these terms give the team no rights to it. When you publish a character to the Shared Library, the Community Content & Creator Rights Policy applies to it.

---

# 9. Updates

When the update check is switched on, Mirrowvale tells you when a newer version is available and can open its download page in your browser. Mirrowvale never installs an update by itself. New versions may come with new versions of these documents.

---

# 10. No Warranty

Mirrowvale is provided "as is" and "as available", without warranties of any kind, express or implied, including warranties of merchantability, fitness for a particular purpose and non-infringement. The Mirrowvale team does not promise that Mirrowvale or its online features will be free of errors, always available or suitable for your hardware. Some places do not allow these exclusions; there, they apply as far as the law allows.

---

# 11. Limitation of Liability

As far as the law allows, the Mirrowvale team is not liable for indirect, incidental, special or consequential damages, or for loss of data, profits or goodwill, arising from your use of Mirrowvale or your inability to use it, even when told that such damage was possible. Nothing in these terms limits liability that cannot be limited by law, and nothing in them takes away rights that consumer law gives you.

---

# 12. Ending These Terms

You may stop using Mirrowvale at any time by uninstalling it. Uninstalling does not delete your library file; delete it yourself if you want it gone. Your license ends automatically if you break these terms, and the Mirrowvale team may then refuse you access to its online features.

---

# 13. Changes and Contact

The Mirrowvale team may change these terms. Each version of Mirrowvale includes the documents that apply to it, with their version and effective date, in the Terms & Policies window. If you keep using Mirrowvale after a new version of these terms has come with an update, the new version applies.

To report a problem or ask a question, use the Bug Report entry in Mirrowvale's navigation rail.`,
  },

  acceptableUse: {
    title: 'Mirrowvale Acceptable Use & Prohibited Content Policy',
    content: `# Mirrowvale Acceptable Use & Prohibited Content Policy

**Version 1.0** · Effective date: 1 December 2026

Mirrowvale is a tool for private, adult fiction. This policy sets out what you may and may not create and do with it. It applies to everything you make in Mirrowvale, to the images of Image Studio, to Remote Access and to the Shared Library, and it is part of the Mirrowvale Software License & Terms of Use.

---

# 1. What Mirrowvale Is For

You may use Mirrowvale to create characters, personas, scenarios and lorebooks and to write interactive stories with them, including mature and explicit fiction between adult characters, as long as you stay within this policy and the law that applies to you. Treat everything the characters say as fiction: AI characters are not people, and they do not know you, remember you outside your library or care for you the way a person can.

---

# 2. Content That Is Never Allowed

Whatever the setting, the framing or the claimed age of a character, you may not create, request, keep or share with Mirrowvale:

- any sexual or sexualised content involving minors, or involving characters who are presented as minors or as childlike in body, behaviour or description;
- sexual content involving real, identifiable people, or intimate images of real people made or shared without their consent;
- content that promotes or glorifies terrorism, violent extremism or mass violence, or that recruits for it;
- content that sexualises non-consent in a way meant to promote or instruct real-world harm;
- content that is illegal where you live or where you share it.

Fiction that explores dark themes can be acceptable; content in the list above is not, even as fiction.

---

# 3. Real People

Do not build characters that imitate real private individuals. Characters based on public figures must not be sexual, must not be used to deceive anyone, and must not put false statements of fact in a real person's mouth. Do not give Image Studio photographs of real people as reference images unless you have their permission, and never to make sexual or humiliating images of them.

---

# 4. Harmful Uses

Do not use Mirrowvale or anything it produces to:

- harass, threaten, bully, stalk or intimidate anyone;
- publish someone's private information, or defame anyone;
- obtain instructions for weapons capable of mass harm, for serious crimes or for hurting yourself or others;
- deceive people into believing they are talking with a real person, or run scams, spam or other fraud;
- create content that attacks people because of their race, ethnicity, religion, disability, sex, sexual orientation, gender identity or other protected characteristics.

---

# 5. Your Wellbeing

Stories in Mirrowvale can touch difficult subjects. Mirrowvale is not a counsellor, a doctor or an emergency service, and its characters cannot help in a crisis. If you are thinking about harming yourself or someone else, contact your local emergency services or a crisis line in your country. Take breaks, and keep the line between fiction and your real relationships clear.

---

# 6. The Shared Library

When you publish a character to the Shared Library, other adults can see it and add it to their own libraries. For everything you publish:

- follow this policy and the Community Content & Creator Rights Policy;
- set the content rating honestly, and mark every character with adult content as NSFW;
- describe characters accurately, and use tags that fit them;
- publish only characters and images that you made yourself or are allowed to share;
- do not flood the Shared Library with copies, near-copies or advertising;
- do not try to get around moderation, for example by publishing again a character that was rejected without fixing the reason.

Use the flag in the Shared Library in good faith, to point out characters that break the rules. Do not flag characters only because you dislike them, and do not flag repeatedly to get a character removed.

---

# 7. Technical Misuse

Do not:

- attack, overload, probe or interfere with the Mirrowvale team's online services, or access them through automated means other than Mirrowvale itself;
- copy the Shared Library in bulk or collect information about other creators;
- bypass the age confirmation, moderation or any other safeguard;
- pair devices that you do not own or control with Remote Access, or make Remote Access reachable from outside your local network.

---

# 8. Enforcement

What you keep on your own computer is never seen by the Mirrowvale team, so keeping it within this policy and the law is your own responsibility. For the Shared Library, the Mirrowvale team may refuse to publish a character, remove a published character, and stop a Creator ID from publishing, with or without notice, when it believes that this policy has been broken. Where the law requires it, in particular for any sexual content involving minors, the team will report content to the competent authorities. A breach of this policy also ends your license under the Mirrowvale Software License & Terms of Use.

---

# 9. Reporting

To report a character in the Shared Library, use its flag. For any other concern about misuse, or about this policy, use the Bug Report entry in Mirrowvale's navigation rail. The Mirrowvale team may update this policy; the version that applies is the one included with your version of Mirrowvale.`,
  },

  privacy: {
    title: 'Mirrowvale Privacy Policy',
    content: `# Mirrowvale Privacy Policy

**Version 1.0** · Effective date: 1 December 2026

This policy explains what Mirrowvale keeps on your computer, what leaves it, and when. In short: your characters and chats stay on your computer, the language model runs on your computer, and only the online features (the update check and the Shared Library) talk to the Mirrowvale team's services. Mirrowvale has no user accounts and contains no advertising, analytics or tracking.

---

# 1. What Stays on Your Computer

Everything you create in Mirrowvale is kept in one library file, mirrowvale-library.json, in a folder named Mirrowvale inside your user account's local application-data folder. The library holds:

- your characters, with their descriptions, images and usage counters;
- your personas, scenarios and lorebooks;
- your chats, with every message, their settings, Story Notes, pinned memories, Memory Logs and story tools;
- your Profile: your default settings, your Creator ID, and the date and time you confirmed your age.

A few display preferences, such as whether the start-up video plays and whether the navigation rail is collapsed, are kept in the storage of Mirrowvale's built-in browser view on your computer. Files you export (characters, scenarios, lorebooks and chat transcripts) are written where you choose. The library file is not encrypted: anyone who can sign in to your account on this computer can read it, so protect that account.

---

# 2. The Language Model

Your characters' replies are written by a language model that runs on your computer. Mirrowvale starts the model's engine itself and talks to it only through your computer's own internal network address. The text of your chats, the prompts built from your characters, personas, scenarios and lorebooks, and the model's replies never leave your computer. The model files are installed with Mirrowvale; no chat data is used to train any model.

---

# 3. Image Studio

Image Studio is an optional add-on that runs on your computer. Your instructions, the reference images of your characters and the generated images stay on your computer. Generated images are kept in the add-on's own folder until you keep them for a character or delete them.

---

# 4. Remote Access

Remote Access is off until you start it. While it runs, Mirrowvale answers on your local network only. A phone can use it only after it has been paired by scanning the QR code shown on your computer and you have approved it on the desktop. A paired phone can see your library and chats and send messages; every reply is still written and saved on your computer, and nothing passes through the Mirrowvale team's services. Remote Access uses an unencrypted connection within your local network, so use it only on networks you trust. You can revoke the paired device at any time, and Remote Access stops when Mirrowvale closes.

---

# 5. The Update Check

When "check for updates" is switched on in your Profile, Mirrowvale asks the Mirrowvale team's version manifest, shortly after start-up, whether a newer version exists. The request contains nothing from your library. Like any internet request, it reveals your IP address and basic connection details to the server. You can switch the check off in your Profile. Opening the download page opens it in your browser, where the browser's own privacy settings apply.

---

# 6. The Shared Library

The Shared Library is the Mirrowvale team's online service for public characters, and Mirrowvale's Home page shows it:

- **Browsing**: whenever the Home page is shown, which includes every start of Mirrowvale, it loads the list of public characters and their images from the service. These requests contain nothing from your library.
- **Adding** a public character copies it into your local library.
- **Publishing** sends the character you publish, with its details and card images, together with your public Creator ID, to the service, where it waits for moderation. Mirrowvale later asks the service for the moderation status of characters you have published, so that it can show it to you.
- **Flagging** sends the service a report about the public character you flag.

Your chats, personas, scenarios, lorebooks, your other characters and your private settings are never sent. Your Creator ID is public: it is shown with the characters you publish, so do not use your real name or other personal details in it unless you want them to be public.

---

# 7. What the Mirrowvale Team Does With It

The Mirrowvale team uses what the online features send only to run those features: to answer update checks, to host, moderate and show public characters, to review flags, and to keep the services secure and working. Server records such as IP addresses and request times are kept only as long as needed for security and for fixing faults. The Mirrowvale team does not sell information, does not use it for advertising, and does not build profiles of users.

---

# 8. Bug Reports

The Bug Report entry opens the Mirrowvale team's bug-report channel in your browser. Mirrowvale sends nothing by itself. What you post there is handled by that service and may be visible to other people, so do not include private chats or personal details.

---

# 9. Your Choices

- You can switch the update check off, and you never have to publish or flag anything. Mirrowvale keeps working without an internet connection.
- You can delete any character, persona, scenario, lorebook or chat in Mirrowvale, or delete the whole library file.
- To have a character you published removed from the Shared Library, or to ask about information held by the online services, use the Bug Report entry. Copies that other users have already added to their own libraries are on their computers and out of the team's reach.

---

# 10. Adults Only and Changes

Mirrowvale is for adults only and is not directed at anyone under eighteen (18). The Mirrowvale team may update this policy; each version of Mirrowvale includes the version that applies to it, and a change to what Mirrowvale sends will come with a new version of this policy.`,
  },

  creatorRights: {
    title: 'Mirrowvale Community Content & Creator Rights Policy',
    content: `# Mirrowvale Community Content & Creator Rights Policy

**Version 1.0** · Effective date: 1 December 2026

This policy covers characters shared through the Shared Library: what you keep and what you grant when you publish, how moderation works, and how the rights of creators are protected. It is part of the Mirrowvale Software License & Terms of Use and works together with the Acceptable Use & Prohibited Content Policy.

---

# 1. Scope

The Shared Library is the Mirrowvale team's online collection of public characters. From Mirrowvale you can browse it, add its characters to your own library, publish your own characters for moderation and flag characters that break the rules. Everything you keep only in your own library stays outside this policy.

---

# 2. You Keep Your Rights

You keep every right you have in the characters you create, including their text and images. Publishing does not transfer ownership to the Mirrowvale team or to anyone else.

---

# 3. What You Grant When You Publish

When you publish a character, you grant the Mirrowvale team a worldwide, non-exclusive, royalty-free license to store, copy, review, display and distribute that character through the Shared Library and its moderation, for as long as it is published. You also allow every user of Mirrowvale to add a copy of it to their own library and to use and change that copy privately in Mirrowvale.

If a published character is withdrawn or removed, it is no longer offered in the Shared Library. Copies that users have already added stay in their libraries on their own computers, where the Mirrowvale team cannot reach them.

---

# 4. What You Promise

For every character you publish, you confirm that:

- you created it yourself, or you have every right needed to publish it under this policy;
- you are allowed to share its images, and they do not show real people without their permission;
- it follows the Acceptable Use & Prohibited Content Policy;
- its content rating, description and tags are honest, and adult content is marked NSFW.

---

# 5. Your Creator ID

Published characters are shown with your Creator ID, which you choose in your Profile (up to 64 characters). It is public. Do not use a Creator ID that copies another creator's name, pretends to belong to the Mirrowvale team, or is offensive, and do not put personal details in it that you want to keep private. The Mirrowvale team may stop a Creator ID from publishing if it is used to break these rules.

---

# 6. Moderation

A character you publish is sent to the Mirrowvale team for moderation and is marked as pending in your library until it has been reviewed. The team may approve or reject it, and may later remove a character that was approved. Where there is a note about the decision, Mirrowvale shows it with the character in your library. The team is not obliged to publish any character, and approval does not mean that the team endorses a character or has checked every right in it.

---

# 7. Using Other Creators' Characters

A character you add from the Shared Library is a copy in your own library. You may use it and change it for your own stories. Unless its creator has clearly allowed it:

- do not publish it again, changed or unchanged, as your own;
- do not sell it or use it commercially;
- do not present it as your own work.

If you build a new character on another creator's work, publish it only with their permission.

---

# 8. Flags

Any user can flag a public character that breaks this policy or the Acceptable Use & Prohibited Content Policy. Flags are reviewed by the Mirrowvale team, which decides whether the character stays, changes or goes. Flagging in bad faith, or flagging repeatedly to harass a creator, is itself a breach of the Acceptable Use & Prohibited Content Policy.

---

# 9. If Your Work Was Copied

If you believe a character in the Shared Library copies your work or uses your likeness without permission, flag it and contact the Mirrowvale team through the Bug Report entry in Mirrowvale's navigation rail. Describe your work, the character concerned and why you hold rights in it. The team will review the claim and remove the character where the claim is well founded. A creator whose character was removed after such a claim may answer through the same channel.

---

# 10. Withdrawal and Removal

To withdraw a character you published, ask the Mirrowvale team through the Bug Report entry. The team may also remove characters, or stop offering the Shared Library altogether, at any time. Your own copies of your characters always stay in your library.

---

# 11. Changes

The Mirrowvale team may update this policy. Each version of Mirrowvale includes the version that applies to it, and the version in force when a character is published applies to that publication until a later version replaces it.`,
  },
};
